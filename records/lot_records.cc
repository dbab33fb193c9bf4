// Decoding and writing of the lot, wafer, site, bin and pin records.
#include "records/lot_records.h"

#include <cstdio>
#include <string>
#include <vector>

#include "records/field_cursor.h"

namespace vantu {

// ---- FARRecord

namespace {
const std::vector<std::string>& FARRecordNames() {
  static const std::vector<std::string> names = {"cpu_type", "std_ver"};
  return names;
}
// Built during static initialisation, when the library is loaded.
[[maybe_unused]] const std::vector<std::string>& kFARRecordNamesAtLoad = FARRecordNames();
}  // namespace

FARRecord::~FARRecord() {}

void FARRecord::readRecord(int byteOrder, const unsigned char* data, int length) {
  FieldCursor c(data, length, byteOrder);
  c.u1(cpu_type);
  c.u1(stdf_ver);
}

void FARRecord::writeRecord(FILE* file, int byteOrder, FieldReader& codec) {
  std::vector<unsigned char> out;
  codec.writeU1(out, cpu_type, 1, byteOrder);
  codec.writeU1(out, stdf_ver, 1, byteOrder);
  writeFramed(file, out, kFar, codec, byteOrder);
}

std::string FARRecord::getDescription() {
  return "FAR";
}

const std::vector<std::string>& FARRecord::getAttributeNames() {
  return FARRecordNames();
}

// ---- ATR

namespace {
const std::vector<std::string>& ATRNames() {
  static const std::vector<std::string> names = {"mod_tim", "cmd_line"};
  return names;
}
// Built during static initialisation, when the library is loaded.
[[maybe_unused]] const std::vector<std::string>& kATRNamesAtLoad = ATRNames();
}  // namespace

ATR::~ATR() {}

void ATR::readRecord(int byteOrder, const unsigned char* data, int length) {
  FieldCursor c(data, length, byteOrder);
  c.u4(mod_tim);
  c.cn(cmd_line);
}

void ATR::writeRecord(FILE* file, int byteOrder, FieldReader& codec) {
  std::vector<unsigned char> out;
  codec.writeU4(out, mod_tim, byteOrder);
  codec.writeCn(out, cmd_line, lastFieldSize, byteOrder);
  writeFramed(file, out, kAtr, codec, byteOrder);
}

std::string ATR::getDescription() {
  return "ATR";
}

const std::vector<std::string>& ATR::getAttributeNames() {
  return ATRNames();
}

// ---- MIR

namespace {
const std::vector<std::string>& MIRNames() {
  static const std::vector<std::string> names = {
      "setup_id", "start_t",  "stat_num", "mode_cod", "rtst_cod", "prot_cod", "burn_tim",
      "cmod_cod", "lot_id",   "part_typ", "node_nam", "tstr_typ", "job_nam",  "job_rev",
      "sblot_id", "oper_nam", "exec_typ", "exec_ver", "test_cod", "tst_temp", "user_txt",
      "aux_file", "pkg_typ",  "famly_id", "date_cod", "facil_id", "floor_id", "proc_id",
      "oper_frq", "spec_nam", "spec_ver", "flow_id",  "setup_t",  "dsgn_rev", "eng_id",
      "rom_cod",  "serl_num", "supr_nam"};
  return names;
}
// Built during static initialisation, when the library is loaded.
[[maybe_unused]] const std::vector<std::string>& kMIRNamesAtLoad = MIRNames();
}  // namespace

MIR::~MIR() {}

void MIR::readRecord(int byteOrder, const unsigned char* data, int length) {
  FieldCursor c(data, length, byteOrder);
  c.u4(setup_t);
  c.u4(start_t);
  c.u1(stat_num);
  c.c1(mode_cod);
  c.c1(rtst_cod);
  c.c1(prot_cod);
  c.u2(burn_tim);
  c.c1(cmod_cod);
  c.cn(lot_id);
  c.cn(part_typ);
  c.cn(node_nam);
  c.cn(tstr_typ);
  c.cn(job_nam);
  c.cn(job_rev);
  c.cn(sblot_id);
  c.cn(oper_nam);
  c.cn(exec_typ);
  c.cn(exec_ver);
  c.cn(test_cod);
  c.cn(tst_temp);
  c.cn(user_txt);
  c.cn(aux_file);
  c.cn(pkg_typ);
  c.cn(famly_id);
  c.cn(date_cod);
  c.cn(facil_id);
  c.cn(floor_id);
  c.cn(proc_id);
  c.cn(oper_frq);
  c.cn(spec_nam);
  c.cn(spec_ver);
  c.cn(flow_id);
  c.cn(setup_id);
  c.cn(dsgn_rev);
  c.cn(eng_id);
  c.cn(rom_cod);
  c.cn(serl_num);
  c.cn(supr_nam);
}

void MIR::writeRecord(FILE* file, int byteOrder, FieldReader& codec) {
  std::vector<unsigned char> out;
  codec.writeU4(out, setup_t, byteOrder);
  codec.writeU4(out, start_t, byteOrder);
  codec.writeU1(out, stat_num, 1, byteOrder);
  writeC1Field(codec, out, mode_cod, byteOrder);
  writeC1Field(codec, out, rtst_cod, byteOrder);
  writeC1Field(codec, out, prot_cod, byteOrder);
  codec.writeU2(out, burn_tim, 2, byteOrder);
  writeC1Field(codec, out, cmod_cod, byteOrder);
  codec.writeCn(out, lot_id, lastFieldSize, byteOrder);
  codec.writeCn(out, part_typ, lastFieldSize, byteOrder);
  codec.writeCn(out, node_nam, lastFieldSize, byteOrder);
  codec.writeCn(out, tstr_typ, lastFieldSize, byteOrder);
  codec.writeCn(out, job_nam, lastFieldSize, byteOrder);
  codec.writeCn(out, job_rev, lastFieldSize, byteOrder);
  codec.writeCn(out, sblot_id, lastFieldSize, byteOrder);
  codec.writeCn(out, oper_nam, lastFieldSize, byteOrder);
  codec.writeCn(out, exec_typ, lastFieldSize, byteOrder);
  codec.writeCn(out, exec_ver, lastFieldSize, byteOrder);
  codec.writeCn(out, test_cod, lastFieldSize, byteOrder);
  codec.writeCn(out, tst_temp, lastFieldSize, byteOrder);
  codec.writeCn(out, user_txt, lastFieldSize, byteOrder);
  codec.writeCn(out, aux_file, lastFieldSize, byteOrder);
  codec.writeCn(out, pkg_typ, lastFieldSize, byteOrder);
  codec.writeCn(out, famly_id, lastFieldSize, byteOrder);
  codec.writeCn(out, date_cod, lastFieldSize, byteOrder);
  codec.writeCn(out, facil_id, lastFieldSize, byteOrder);
  codec.writeCn(out, floor_id, lastFieldSize, byteOrder);
  codec.writeCn(out, proc_id, lastFieldSize, byteOrder);
  codec.writeCn(out, oper_frq, lastFieldSize, byteOrder);
  codec.writeCn(out, spec_nam, lastFieldSize, byteOrder);
  codec.writeCn(out, spec_ver, lastFieldSize, byteOrder);
  codec.writeCn(out, flow_id, lastFieldSize, byteOrder);
  codec.writeCn(out, setup_id, lastFieldSize, byteOrder);
  codec.writeCn(out, dsgn_rev, lastFieldSize, byteOrder);
  codec.writeCn(out, eng_id, lastFieldSize, byteOrder);
  codec.writeCn(out, rom_cod, lastFieldSize, byteOrder);
  codec.writeCn(out, serl_num, lastFieldSize, byteOrder);
  codec.writeCn(out, supr_nam, lastFieldSize, byteOrder);
  writeFramed(file, out, kMir, codec, byteOrder);
}

std::string MIR::getDescription() {
  return "MIR";
}

const std::vector<std::string>& MIR::getAttributeNames() {
  return MIRNames();
}

// ---- MRR

namespace {
const std::vector<std::string>& MRRNames() {
  static const std::vector<std::string> names = {"finish_t", "disp_cod", "usr_desc", "exc_desc"};
  return names;
}
// Built during static initialisation, when the library is loaded.
[[maybe_unused]] const std::vector<std::string>& kMRRNamesAtLoad = MRRNames();
}  // namespace

MRR::~MRR() {}

void MRR::readRecord(int byteOrder, const unsigned char* data, int length) {
  FieldCursor c(data, length, byteOrder);
  c.u4(finish_t);
  c.c1(disp_cod);
  c.cn(usr_desc);
  c.cn(exc_desc);
}

void MRR::writeRecord(FILE* file, int byteOrder, FieldReader& codec) {
  std::vector<unsigned char> out;
  codec.writeU4(out, finish_t, byteOrder);
  writeC1Field(codec, out, disp_cod, byteOrder);
  codec.writeCn(out, usr_desc, lastFieldSize, byteOrder);
  codec.writeCn(out, exc_desc, lastFieldSize, byteOrder);
  writeFramed(file, out, kMrr, codec, byteOrder);
}

std::string MRR::getDescription() {
  return "MRR";
}

const std::vector<std::string>& MRR::getAttributeNames() {
  return MRRNames();
}

// ---- PCR

namespace {
const std::vector<std::string>& PCRNames() {
  static const std::vector<std::string> names = {"head_num", "site_num", "part_cnt", "rtst_cnt",
                                                 "abrt_cnt", "good_cnt", "func_cnt"};
  return names;
}
// Built during static initialisation, when the library is loaded.
[[maybe_unused]] const std::vector<std::string>& kPCRNamesAtLoad = PCRNames();
}  // namespace

PCR::~PCR() {}

void PCR::readRecord(int byteOrder, const unsigned char* data, int length) {
  FieldCursor c(data, length, byteOrder);
  c.u1(head_num);
  c.u1(site_num);
  c.u4(part_cnt);
  c.u4(rtst_cnt);
  c.u4(abrt_cnt);
  c.u4(good_cnt);
  c.u4(func_cnt);
}

void PCR::writeRecord(FILE* file, int byteOrder, FieldReader& codec) {
  std::vector<unsigned char> out;
  codec.writeU1(out, head_num, 1, byteOrder);
  codec.writeU1(out, site_num, 1, byteOrder);
  codec.writeU4(out, part_cnt, byteOrder);
  codec.writeU4(out, rtst_cnt, byteOrder);
  codec.writeU4(out, abrt_cnt, byteOrder);
  codec.writeU4(out, good_cnt, byteOrder);
  codec.writeU4(out, func_cnt, byteOrder);
  writeFramed(file, out, kPcr, codec, byteOrder);
}

std::string PCR::getDescription() {
  return "PCR";
}

const std::vector<std::string>& PCR::getAttributeNames() {
  return PCRNames();
}

// ---- HBR

namespace {
const std::vector<std::string>& HBRNames() {
  static const std::vector<std::string> names = {"head_num", "site_num", "hbin_num",
                                                 "hbin_cnt", "hbin_pf",  "hbin_nam"};
  return names;
}
// Built during static initialisation, when the library is loaded.
[[maybe_unused]] const std::vector<std::string>& kHBRNamesAtLoad = HBRNames();
}  // namespace

HBR::~HBR() {}

void HBR::readRecord(int byteOrder, const unsigned char* data, int length) {
  FieldCursor c(data, length, byteOrder);
  c.u1(head_num);
  c.u1(site_num);
  c.u2(hbin_num);
  c.u4(hbin_cnt);
  c.c1(hbin_pf);
  c.cn(hbin_nam);
}

void HBR::writeRecord(FILE* file, int byteOrder, FieldReader& codec) {
  std::vector<unsigned char> out;
  codec.writeU1(out, head_num, 1, byteOrder);
  codec.writeU1(out, site_num, 1, byteOrder);
  codec.writeU2(out, hbin_num, 2, byteOrder);
  codec.writeU4(out, hbin_cnt, byteOrder);
  writeC1Field(codec, out, hbin_pf, byteOrder);
  codec.writeCn(out, hbin_nam, lastFieldSize, byteOrder);
  writeFramed(file, out, kHbr, codec, byteOrder);
}

std::string HBR::getDescription() {
  return "HBR";
}

const std::vector<std::string>& HBR::getAttributeNames() {
  return HBRNames();
}

// ---- SBR

namespace {
const std::vector<std::string>& SBRNames() {
  static const std::vector<std::string> names = {"head_num", "site_num", "sbin_num",
                                                 "sbin_cnt", "sbin_pf",  "sbin_nam"};
  return names;
}
// Built during static initialisation, when the library is loaded.
[[maybe_unused]] const std::vector<std::string>& kSBRNamesAtLoad = SBRNames();
}  // namespace

SBR::~SBR() {}

void SBR::readRecord(int byteOrder, const unsigned char* data, int length) {
  FieldCursor c(data, length, byteOrder);
  c.u1(head_num);
  c.u1(site_num);
  c.u2(sbin_num);
  c.u4(sbin_cnt);
  c.c1(sbin_pf);
  c.cn(sbin_nam);
}

void SBR::writeRecord(FILE* file, int byteOrder, FieldReader& codec) {
  std::vector<unsigned char> out;
  codec.writeU1(out, head_num, 1, byteOrder);
  codec.writeU1(out, site_num, 1, byteOrder);
  codec.writeU2(out, sbin_num, 2, byteOrder);
  codec.writeU4(out, sbin_cnt, byteOrder);
  writeC1Field(codec, out, sbin_pf, byteOrder);
  codec.writeCn(out, sbin_nam, lastFieldSize, byteOrder);
  writeFramed(file, out, kSbr, codec, byteOrder);
}

std::string SBR::getDescription() {
  return "SBR";
}

const std::vector<std::string>& SBR::getAttributeNames() {
  return SBRNames();
}

// ---- PMR

namespace {
const std::vector<std::string>& PMRNames() {
  static const std::vector<std::string> names = {"pmr_indx", "chan_typ", "chan_nam", "phy_nam",
                                                 "log_nam",  "head_num", "site_num"};
  return names;
}
// Built during static initialisation, when the library is loaded.
[[maybe_unused]] const std::vector<std::string>& kPMRNamesAtLoad = PMRNames();
}  // namespace

PMR::~PMR() {}

void PMR::readRecord(int byteOrder, const unsigned char* data, int length) {
  FieldCursor c(data, length, byteOrder);
  c.u2(pmr_indx);
  c.u2(chan_typ);
  c.cn(chan_nam);
  c.cn(phy_nam);
  c.cn(log_nam);
  c.u1(head_num);
  c.u1(site_num);
}

void PMR::writeRecord(FILE* file, int byteOrder, FieldReader& codec) {
  std::vector<unsigned char> out;
  codec.writeU2(out, pmr_indx, 2, byteOrder);
  codec.writeU2(out, chan_typ, 2, byteOrder);
  codec.writeCn(out, chan_nam, lastFieldSize, byteOrder);
  codec.writeCn(out, phy_nam, lastFieldSize, byteOrder);
  codec.writeCn(out, log_nam, lastFieldSize, byteOrder);
  codec.writeU1(out, head_num, 1, byteOrder);
  codec.writeU1(out, site_num, 1, byteOrder);
  writeFramed(file, out, kPmr, codec, byteOrder);
}

std::string PMR::getDescription() {
  return "PMR";
}

const std::vector<std::string>& PMR::getAttributeNames() {
  return PMRNames();
}

// ---- PGR

namespace {
const std::vector<std::string>& PGRNames() {
  static const std::vector<std::string> names = {"grp_indx", "grp_nam", "indx_cnt", "pmr_indx"};
  return names;
}
// Built during static initialisation, when the library is loaded.
[[maybe_unused]] const std::vector<std::string>& kPGRNamesAtLoad = PGRNames();
}  // namespace

PGR::~PGR() {
  delete[] pmr_indx;
  pmr_indx = nullptr;
}

void PGR::readRecord(int byteOrder, const unsigned char* data, int length) {
  FieldCursor c(data, length, byteOrder);
  c.u2(grp_indx);
  c.cn(grp_nam);
  c.u2(indx_cnt);
  delete[] pmr_indx;
  pmr_indx = new unsigned short[indx_cnt]();
  c.u2s(pmr_indx, indx_cnt);
}

void PGR::writeRecord(FILE* file, int byteOrder, FieldReader& codec) {
  std::vector<unsigned char> out;
  codec.writeU2(out, grp_indx, 2, byteOrder);
  codec.writeCn(out, grp_nam, lastFieldSize, byteOrder);
  codec.writeU2(out, indx_cnt, 2, byteOrder);
  for (int i = 0; i < indx_cnt; ++i) codec.writeU2(out, pmr_indx ? pmr_indx[i] : 0, 2, byteOrder);
  writeFramed(file, out, kPgr, codec, byteOrder);
}

std::string PGR::getDescription() {
  return "PGR";
}

const std::vector<std::string>& PGR::getAttributeNames() {
  return PGRNames();
}

// ---- PLR

namespace {
const std::vector<std::string>& PLRNames() {
  static const std::vector<std::string> names = {"grp_cnt",  "grp_indx", "grp_mode", "grp_radx",
                                                 "pgm_char", "rtn_char", "pgm_chal", "rtn_chal"};
  return names;
}
// Built during static initialisation, when the library is loaded.
[[maybe_unused]] const std::vector<std::string>& kPLRNamesAtLoad = PLRNames();
}  // namespace

PLR::~PLR() {
  delete[] grp_indx;
  grp_indx = nullptr;
  delete[] grp_mode;
  grp_mode = nullptr;
  delete[] grp_radx;
  grp_radx = nullptr;
  delete[] pgm_char;
  pgm_char = nullptr;
  delete[] rtn_char;
  rtn_char = nullptr;
  delete[] pgm_chal;
  pgm_chal = nullptr;
  delete[] rtn_chal;
  rtn_chal = nullptr;
}

void PLR::readRecord(int byteOrder, const unsigned char* data, int length) {
  FieldCursor c(data, length, byteOrder);
  c.u2(grp_cnt);
  delete[] grp_indx;
  grp_indx = new unsigned short[grp_cnt]();
  c.u2s(grp_indx, grp_cnt);
  delete[] grp_mode;
  grp_mode = new unsigned short[grp_cnt]();
  c.u2s(grp_mode, grp_cnt);
  delete[] grp_radx;
  grp_radx = new unsigned char[grp_cnt]();
  c.u1s(grp_radx, grp_cnt);
  delete[] pgm_char;
  pgm_char = new std::string[grp_cnt]();
  c.cns(pgm_char, grp_cnt);
  delete[] rtn_char;
  rtn_char = new std::string[grp_cnt]();
  c.cns(rtn_char, grp_cnt);
  delete[] pgm_chal;
  pgm_chal = new std::string[grp_cnt]();
  c.cns(pgm_chal, grp_cnt);
  delete[] rtn_chal;
  rtn_chal = new std::string[grp_cnt]();
  c.cns(rtn_chal, grp_cnt);
}

void PLR::writeRecord(FILE* file, int byteOrder, FieldReader& codec) {
  std::vector<unsigned char> out;
  codec.writeU2(out, grp_cnt, 2, byteOrder);
  for (int i = 0; i < grp_cnt; ++i) codec.writeU2(out, grp_indx ? grp_indx[i] : 0, 2, byteOrder);
  for (int i = 0; i < grp_cnt; ++i) codec.writeU2(out, grp_mode ? grp_mode[i] : 0, 2, byteOrder);
  for (int i = 0; i < grp_cnt; ++i) codec.writeU1(out, grp_radx ? grp_radx[i] : 0, 1, byteOrder);
  for (int i = 0; i < grp_cnt; ++i)
    codec.writeCn(out, pgm_char ? pgm_char[i] : std::string(), lastFieldSize, byteOrder);
  for (int i = 0; i < grp_cnt; ++i)
    codec.writeCn(out, rtn_char ? rtn_char[i] : std::string(), lastFieldSize, byteOrder);
  for (int i = 0; i < grp_cnt; ++i)
    codec.writeCn(out, pgm_chal ? pgm_chal[i] : std::string(), lastFieldSize, byteOrder);
  for (int i = 0; i < grp_cnt; ++i)
    codec.writeCn(out, rtn_chal ? rtn_chal[i] : std::string(), lastFieldSize, byteOrder);
  writeFramed(file, out, kPlr, codec, byteOrder);
}

std::string PLR::getDescription() {
  return "PLR";
}

const std::vector<std::string>& PLR::getAttributeNames() {
  return PLRNames();
}

// ---- RDR

namespace {
const std::vector<std::string>& RDRNames() {
  static const std::vector<std::string> names = {"num_bins", "rtst_bin"};
  return names;
}
// Built during static initialisation, when the library is loaded.
[[maybe_unused]] const std::vector<std::string>& kRDRNamesAtLoad = RDRNames();
}  // namespace

RDR::~RDR() {
  delete[] rtst_bin;
  rtst_bin = nullptr;
}

void RDR::readRecord(int byteOrder, const unsigned char* data, int length) {
  FieldCursor c(data, length, byteOrder);
  c.u2(num_bins);
  delete[] rtst_bin;
  rtst_bin = new unsigned short[num_bins]();
  c.u2s(rtst_bin, num_bins);
}

void RDR::writeRecord(FILE* file, int byteOrder, FieldReader& codec) {
  std::vector<unsigned char> out;
  codec.writeU2(out, num_bins, 2, byteOrder);
  for (int i = 0; i < num_bins; ++i) codec.writeU2(out, rtst_bin ? rtst_bin[i] : 0, 2, byteOrder);
  writeFramed(file, out, kRdr, codec, byteOrder);
}

std::string RDR::getDescription() {
  return "RDR";
}

const std::vector<std::string>& RDR::getAttributeNames() {
  return RDRNames();
}

// ---- SDR

namespace {
const std::vector<std::string>& SDRNames() {
  static const std::vector<std::string> names = {
      "head_num", "site_grp", "site_cnt", "site_num", "hand_typ", "hand_id",  "card_typ",
      "card_id",  "load_typ", "load_id",  "dib_typ",  "dib_id",   "cabl_typ", "cabl_id",
      "cont_typ", "cont_id",  "lasr_typ", "lasr_id",  "extr_typ", "extr_id"};
  return names;
}
// Built during static initialisation, when the library is loaded.
[[maybe_unused]] const std::vector<std::string>& kSDRNamesAtLoad = SDRNames();
}  // namespace

SDR::~SDR() {
  delete[] site_num;
  site_num = nullptr;
}

void SDR::readRecord(int byteOrder, const unsigned char* data, int length) {
  FieldCursor c(data, length, byteOrder);
  c.u1(head_num);
  c.u1(site_grp);
  c.u1(site_cnt);
  delete[] site_num;
  site_num = new unsigned char[site_cnt]();
  c.u1s(site_num, site_cnt);
  c.cn(hand_typ);
  c.cn(hand_id);
  c.cn(card_typ);
  c.cn(card_id);
  c.cn(load_typ);
  c.cn(load_id);
  c.cn(dib_typ);
  c.cn(dib_id);
  c.cn(cabl_typ);
  c.cn(cabl_id);
  c.cn(cont_typ);
  c.cn(cont_id);
  c.cn(lasr_typ);
  c.cn(lasr_id);
  c.cn(extr_typ);
  c.cn(extr_id);
}

void SDR::writeRecord(FILE* file, int byteOrder, FieldReader& codec) {
  std::vector<unsigned char> out;
  codec.writeU1(out, head_num, 1, byteOrder);
  codec.writeU1(out, site_grp, 1, byteOrder);
  codec.writeU1(out, site_cnt, 1, byteOrder);
  for (int i = 0; i < site_cnt; ++i) codec.writeU1(out, site_num ? site_num[i] : 0, 1, byteOrder);
  codec.writeCn(out, hand_typ, lastFieldSize, byteOrder);
  codec.writeCn(out, hand_id, lastFieldSize, byteOrder);
  codec.writeCn(out, card_typ, lastFieldSize, byteOrder);
  codec.writeCn(out, card_id, lastFieldSize, byteOrder);
  codec.writeCn(out, load_typ, lastFieldSize, byteOrder);
  codec.writeCn(out, load_id, lastFieldSize, byteOrder);
  codec.writeCn(out, dib_typ, lastFieldSize, byteOrder);
  codec.writeCn(out, dib_id, lastFieldSize, byteOrder);
  codec.writeCn(out, cabl_typ, lastFieldSize, byteOrder);
  codec.writeCn(out, cabl_id, lastFieldSize, byteOrder);
  codec.writeCn(out, cont_typ, lastFieldSize, byteOrder);
  codec.writeCn(out, cont_id, lastFieldSize, byteOrder);
  codec.writeCn(out, lasr_typ, lastFieldSize, byteOrder);
  codec.writeCn(out, lasr_id, lastFieldSize, byteOrder);
  codec.writeCn(out, extr_typ, lastFieldSize, byteOrder);
  codec.writeCn(out, extr_id, lastFieldSize, byteOrder);
  writeFramed(file, out, kSdr, codec, byteOrder);
}

std::string SDR::getDescription() {
  return "SDR";
}

const std::vector<std::string>& SDR::getAttributeNames() {
  return SDRNames();
}

// ---- WIR

namespace {
const std::vector<std::string>& WIRNames() {
  static const std::vector<std::string> names = {"head_num", "site_grp", "start_t", "wafer_id"};
  return names;
}
// Built during static initialisation, when the library is loaded.
[[maybe_unused]] const std::vector<std::string>& kWIRNamesAtLoad = WIRNames();
}  // namespace

WIR::~WIR() {}

void WIR::readRecord(int byteOrder, const unsigned char* data, int length) {
  FieldCursor c(data, length, byteOrder);
  c.u1(head_num);
  c.u1(site_grp);
  c.u4(start_t);
  c.cn(wafer_id);
}

void WIR::writeRecord(FILE* file, int byteOrder, FieldReader& codec) {
  std::vector<unsigned char> out;
  codec.writeU1(out, head_num, 1, byteOrder);
  codec.writeU1(out, site_grp, 1, byteOrder);
  codec.writeU4(out, start_t, byteOrder);
  codec.writeCn(out, wafer_id, lastFieldSize, byteOrder);
  writeFramed(file, out, kWir, codec, byteOrder);
}

std::string WIR::getDescription() {
  return "WIR";
}

const std::vector<std::string>& WIR::getAttributeNames() {
  return WIRNames();
}

// ---- WRR

namespace {
const std::vector<std::string>& WRRNames() {
  static const std::vector<std::string> names = {
      "head_num", "site_grp", "finish_t", "part_cnt", "rtst_cnt", "abrt_cnt", "good_cnt",
      "func_cnt", "wafer_id", "fabwf_id", "frame_id", "mask_id",  "usr_desc", "exc_desc"};
  return names;
}
// Built during static initialisation, when the library is loaded.
[[maybe_unused]] const std::vector<std::string>& kWRRNamesAtLoad = WRRNames();
}  // namespace

WRR::~WRR() {}

void WRR::readRecord(int byteOrder, const unsigned char* data, int length) {
  FieldCursor c(data, length, byteOrder);
  c.u1(head_num);
  c.u1(site_grp);
  c.u4(finish_t);
  c.u4(part_cnt);
  c.u4(rtst_cnt);
  c.u4(abrt_cnt);
  c.u4(good_cnt);
  c.u4(func_cnt);
  c.cn(wafer_id);
  c.cn(fabwf_id);
  c.cn(frame_id);
  c.cn(mask_id);
  c.cn(usr_desc);
  c.cn(exc_desc);
}

void WRR::writeRecord(FILE* file, int byteOrder, FieldReader& codec) {
  std::vector<unsigned char> out;
  codec.writeU1(out, head_num, 1, byteOrder);
  codec.writeU1(out, site_grp, 1, byteOrder);
  codec.writeU4(out, finish_t, byteOrder);
  codec.writeU4(out, part_cnt, byteOrder);
  codec.writeU4(out, rtst_cnt, byteOrder);
  codec.writeU4(out, abrt_cnt, byteOrder);
  codec.writeU4(out, good_cnt, byteOrder);
  codec.writeU4(out, func_cnt, byteOrder);
  codec.writeCn(out, wafer_id, lastFieldSize, byteOrder);
  codec.writeCn(out, fabwf_id, lastFieldSize, byteOrder);
  codec.writeCn(out, frame_id, lastFieldSize, byteOrder);
  codec.writeCn(out, mask_id, lastFieldSize, byteOrder);
  codec.writeCn(out, usr_desc, lastFieldSize, byteOrder);
  codec.writeCn(out, exc_desc, lastFieldSize, byteOrder);
  writeFramed(file, out, kWrr, codec, byteOrder);
}

std::string WRR::getDescription() {
  return "WRR";
}

const std::vector<std::string>& WRR::getAttributeNames() {
  return WRRNames();
}

// ---- WCR

namespace {
const std::vector<std::string>& WCRNames() {
  static const std::vector<std::string> names = {"wafr_siz", "die_ht",  "die_wid",
                                                 "wf_units", "wf_flat", "center_x",
                                                 "center_y", "pos_x",   "pos_y"};
  return names;
}
// Built during static initialisation, when the library is loaded.
[[maybe_unused]] const std::vector<std::string>& kWCRNamesAtLoad = WCRNames();
}  // namespace

WCR::~WCR() {}

void WCR::readRecord(int byteOrder, const unsigned char* data, int length) {
  FieldCursor c(data, length, byteOrder);
  c.r4(wafr_siz);
  c.r4(die_ht);
  c.r4(die_wid);
  c.u1(wf_units);
  c.c1(wf_flat);
  c.i2(center_x);
  c.i2(center_y);
  c.c1(pos_x);
  c.c1(pos_y);
}

void WCR::writeRecord(FILE* file, int byteOrder, FieldReader& codec) {
  std::vector<unsigned char> out;
  codec.writeR4(out, wafr_siz, byteOrder);
  codec.writeR4(out, die_ht, byteOrder);
  codec.writeR4(out, die_wid, byteOrder);
  codec.writeU1(out, wf_units, 1, byteOrder);
  writeC1Field(codec, out, wf_flat, byteOrder);
  codec.writeI2(out, center_x, 2, byteOrder);
  codec.writeI2(out, center_y, 2, byteOrder);
  writeC1Field(codec, out, pos_x, byteOrder);
  writeC1Field(codec, out, pos_y, byteOrder);
  writeFramed(file, out, kWcr, codec, byteOrder);
}

std::string WCR::getDescription() {
  return "WCR";
}

const std::vector<std::string>& WCR::getAttributeNames() {
  return WCRNames();
}

}  // namespace vantu
