// Field lists and the remaining operations of the lot, wafer, site, bin and pin records.
#include "records/lot_records.h"

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "records/record_fields.h"

namespace vantu {

// ---- FARRecord

template <typename Visitor>
[[gnu::always_inline]] inline void FARRecord::fields(Visitor& v) {
  // Each fields list gives the record's fields in STDF order, and decoding and writing follow that
  // order, so moving a line changes how every file is read. The attribute name here is "std_ver",
  // not the member's name.
  v.u1(cpu_type, "cpu_type");
  v.u1(stdf_ver, "std_ver");
}

FARRecord::~FARRecord() {}

VANTU_RECORD_DECODING(FARRecord, kFar)
VANTU_RECORD_NAMING(FARRecord, "FAR")

// ---- ATR

template <typename Visitor>
[[gnu::always_inline]] inline void ATR::fields(Visitor& v) {
  // A U*4 followed by one C*n.
  v.u4(mod_tim, "mod_tim");
  v.cn(cmd_line, "cmd_line");
}

ATR::~ATR() {}

VANTU_RECORD_DECODING(ATR, kAtr)
VANTU_RECORD_NAMING(ATR, "ATR")

// ---- MIR

template <typename Visitor>
[[gnu::always_inline]] inline void MIR::fields(Visitor& v) {
  // There are 38 fields: eight numbers and single characters, then 30 C*n texts from lot_id on.
  v.u4(setup_t, "setup_t");
  v.u4(start_t, "start_t");
  v.u1(stat_num, "stat_num");
  // For each C*1 field a zero byte decodes to the empty string.
  v.c1(mode_cod, "mode_cod");
  v.c1(rtst_cod, "rtst_cod");
  v.c1(prot_cod, "prot_cod");
  v.u2(burn_tim, "burn_tim");
  v.c1(cmod_cod, "cmod_cod");
  v.cn(lot_id, "lot_id");
  v.cn(part_typ, "part_typ");
  v.cn(node_nam, "node_nam");
  v.cn(tstr_typ, "tstr_typ");
  v.cn(job_nam, "job_nam");
  v.cn(job_rev, "job_rev");
  v.cn(sblot_id, "sblot_id");
  v.cn(oper_nam, "oper_nam");
  v.cn(exec_typ, "exec_typ");
  v.cn(exec_ver, "exec_ver");
  v.cn(test_cod, "test_cod");
  v.cn(tst_temp, "tst_temp");
  v.cn(user_txt, "user_txt");
  v.cn(aux_file, "aux_file");
  v.cn(pkg_typ, "pkg_typ");
  v.cn(famly_id, "famly_id");
  v.cn(date_cod, "date_cod");
  v.cn(facil_id, "facil_id");
  v.cn(floor_id, "floor_id");
  v.cn(proc_id, "proc_id");
  v.cn(oper_frq, "oper_frq");
  v.cn(spec_nam, "spec_nam");
  v.cn(spec_ver, "spec_ver");
  v.cn(flow_id, "flow_id");
  v.cn(setup_id, "setup_id");
  v.cn(dsgn_rev, "dsgn_rev");
  v.cn(eng_id, "eng_id");
  v.cn(rom_cod, "rom_cod");
  v.cn(serl_num, "serl_num");
  v.cn(supr_nam, "supr_nam");
}

MIR::~MIR() {}

// MIR gets no naming macro; getDescription and getAttributeNames are written out below because the
// name list is reordered.
VANTU_RECORD_DECODING(MIR, kMir)

std::string MIR::getDescription() {
  return "MIR";
}

// The published MIR list names SETUP_ID first and SETUP_T 33rd, the reverse of the field order.
const std::vector<std::string>& MIR::getAttributeNames() {
  static const std::vector<std::string> names = [] {
    std::vector<std::string> list = RecordFields::names<MIR>();
    // Index 32 is setup_id's place in the fields list (lot_id is index 8, setup_id the 25th text
    // from it). Only the names move; decoding keeps field order, so adding or removing a field
    // before setup_id means changing this index.
    std::swap(list[0], list[32]);
    return list;
  }();
  return names;
}
// Calling through a temporary MIR builds the static list during static initialisation, as
// kGdrNamesAtLoad does for GDR. The reference points at the static, not at the temporary.
[[maybe_unused]] static const std::vector<std::string>& kMIRNamesAtLoad = MIR().getAttributeNames();

// ---- MRR

template <typename Visitor>
[[gnu::always_inline]] inline void MRR::fields(Visitor& v) {
  // A U*4, one C*1, then two C*n.
  v.u4(finish_t, "finish_t");
  v.c1(disp_cod, "disp_cod");
  v.cn(usr_desc, "usr_desc");
  v.cn(exc_desc, "exc_desc");
}

MRR::~MRR() {}

VANTU_RECORD_DECODING(MRR, kMrr)
VANTU_RECORD_NAMING(MRR, "MRR")

// ---- PCR

template <typename Visitor>
[[gnu::always_inline]] inline void PCR::fields(Visitor& v) {
  // Two U*1 followed by five U*4.
  v.u1(head_num, "head_num");
  v.u1(site_num, "site_num");
  v.u4(part_cnt, "part_cnt");
  v.u4(rtst_cnt, "rtst_cnt");
  v.u4(abrt_cnt, "abrt_cnt");
  v.u4(good_cnt, "good_cnt");
  v.u4(func_cnt, "func_cnt");
}

PCR::~PCR() {}

VANTU_RECORD_DECODING(PCR, kPcr)
VANTU_RECORD_NAMING(PCR, "PCR")

// ---- HBR

template <typename Visitor>
[[gnu::always_inline]] inline void HBR::fields(Visitor& v) {
  v.u1(head_num, "head_num");
  v.u1(site_num, "site_num");
  v.u2(hbin_num, "hbin_num");
  v.u4(hbin_cnt, "hbin_cnt");
  // The C*1 flag decodes a zero byte to the empty string.
  v.c1(hbin_pf, "hbin_pf");
  v.cn(hbin_nam, "hbin_nam");
}

HBR::~HBR() {}

VANTU_RECORD_DECODING(HBR, kHbr)
VANTU_RECORD_NAMING(HBR, "HBR")

// ---- SBR

template <typename Visitor>
[[gnu::always_inline]] inline void SBR::fields(Visitor& v) {
  v.u1(head_num, "head_num");
  v.u1(site_num, "site_num");
  v.u2(sbin_num, "sbin_num");
  v.u4(sbin_cnt, "sbin_cnt");
  v.c1(sbin_pf, "sbin_pf");
  v.cn(sbin_nam, "sbin_nam");
}

SBR::~SBR() {}

VANTU_RECORD_DECODING(SBR, kSbr)
VANTU_RECORD_NAMING(SBR, "SBR")

// ---- PMR

template <typename Visitor>
[[gnu::always_inline]] inline void PMR::fields(Visitor& v) {
  // head_num and site_num come last here, after the three C*n, unlike HBR and SBR where they lead.
  v.u2(pmr_indx, "pmr_indx");
  v.u2(chan_typ, "chan_typ");
  v.cn(chan_nam, "chan_nam");
  v.cn(phy_nam, "phy_nam");
  v.cn(log_nam, "log_nam");
  v.u1(head_num, "head_num");
  v.u1(site_num, "site_num");
}

PMR::~PMR() {}

VANTU_RECORD_DECODING(PMR, kPmr)
VANTU_RECORD_NAMING(PMR, "PMR")

// ---- PGR

template <typename Visitor>
[[gnu::always_inline]] inline void PGR::fields(Visitor& v) {
  v.u2(grp_indx, "grp_indx");
  v.cn(grp_nam, "grp_nam");
  // The count must be decoded before the array that uses it: readRecord allocates pmr_indx with
  // indx_cnt elements.
  v.u2(indx_cnt, "indx_cnt");
  v.u2s(pmr_indx, indx_cnt, "pmr_indx");
}

PGR::~PGR() {
  // The arrays belong to the record, so each record class with arrays (PGR, PLR, RDR, SDR) hands
  // them to RecordFields::release here. Their copy operations are deleted so that no two records
  // share one array.
  RecordFields::release(*this);
}

VANTU_RECORD_DECODING(PGR, kPgr)
VANTU_RECORD_NAMING(PGR, "PGR")

// ---- PLR

template <typename Visitor>
[[gnu::always_inline]] inline void PLR::fields(Visitor& v) {
  // All seven arrays take their length from grp_cnt, so it must come first. The four text arrays
  // are read as C*n elements one after another.
  v.u2(grp_cnt, "grp_cnt");
  v.u2s(grp_indx, grp_cnt, "grp_indx");
  v.u2s(grp_mode, grp_cnt, "grp_mode");
  v.u1s(grp_radx, grp_cnt, "grp_radx");
  v.cns(pgm_char, grp_cnt, "pgm_char");
  v.cns(rtn_char, grp_cnt, "rtn_char");
  v.cns(pgm_chal, grp_cnt, "pgm_chal");
  v.cns(rtn_chal, grp_cnt, "rtn_chal");
}

PLR::~PLR() {
  RecordFields::release(*this);
}

VANTU_RECORD_DECODING(PLR, kPlr)
VANTU_RECORD_NAMING(PLR, "PLR")

// ---- RDR

template <typename Visitor>
[[gnu::always_inline]] inline void RDR::fields(Visitor& v) {
  v.u2(num_bins, "num_bins");
  // rtst_bin has num_bins U*2 elements, read in the record's byte order.
  v.u2s(rtst_bin, num_bins, "rtst_bin");
}

RDR::~RDR() {
  RecordFields::release(*this);
}

VANTU_RECORD_DECODING(RDR, kRdr)
VANTU_RECORD_NAMING(RDR, "RDR")

// ---- SDR

template <typename Visitor>
[[gnu::always_inline]] inline void SDR::fields(Visitor& v) {
  v.u1(head_num, "head_num");
  v.u1(site_grp, "site_grp");
  // site_cnt is a U*1, so site_num holds at most 255 entries, each read as a single byte.
  v.u1(site_cnt, "site_cnt");
  v.u1s(site_num, site_cnt, "site_num");
  v.cn(hand_typ, "hand_typ");
  v.cn(hand_id, "hand_id");
  v.cn(card_typ, "card_typ");
  v.cn(card_id, "card_id");
  v.cn(load_typ, "load_typ");
  v.cn(load_id, "load_id");
  v.cn(dib_typ, "dib_typ");
  v.cn(dib_id, "dib_id");
  v.cn(cabl_typ, "cabl_typ");
  v.cn(cabl_id, "cabl_id");
  v.cn(cont_typ, "cont_typ");
  v.cn(cont_id, "cont_id");
  v.cn(lasr_typ, "lasr_typ");
  v.cn(lasr_id, "lasr_id");
  v.cn(extr_typ, "extr_typ");
  v.cn(extr_id, "extr_id");
}

SDR::~SDR() {
  RecordFields::release(*this);
}

VANTU_RECORD_DECODING(SDR, kSdr)
VANTU_RECORD_NAMING(SDR, "SDR")

// ---- WIR

template <typename Visitor>
[[gnu::always_inline]] inline void WIR::fields(Visitor& v) {
  v.u1(head_num, "head_num");
  v.u1(site_grp, "site_grp");
  v.u4(start_t, "start_t");
  v.cn(wafer_id, "wafer_id");
}

WIR::~WIR() {}

VANTU_RECORD_DECODING(WIR, kWir)
VANTU_RECORD_NAMING(WIR, "WIR")

// ---- WRR

template <typename Visitor>
[[gnu::always_inline]] inline void WRR::fields(Visitor& v) {
  v.u1(head_num, "head_num");
  v.u1(site_grp, "site_grp");
  // After the two U*1, six U*4 follow, then six C*n.
  v.u4(finish_t, "finish_t");
  v.u4(part_cnt, "part_cnt");
  v.u4(rtst_cnt, "rtst_cnt");
  v.u4(abrt_cnt, "abrt_cnt");
  v.u4(good_cnt, "good_cnt");
  v.u4(func_cnt, "func_cnt");
  v.cn(wafer_id, "wafer_id");
  v.cn(fabwf_id, "fabwf_id");
  v.cn(frame_id, "frame_id");
  v.cn(mask_id, "mask_id");
  v.cn(usr_desc, "usr_desc");
  v.cn(exc_desc, "exc_desc");
}

WRR::~WRR() {}

VANTU_RECORD_DECODING(WRR, kWrr)
VANTU_RECORD_NAMING(WRR, "WRR")

// ---- WCR

template <typename Visitor>
[[gnu::always_inline]] inline void WCR::fields(Visitor& v) {
  // Three R*4, then a U*1, a C*1, two I*2 and two C*1.
  v.r4(wafr_siz, "wafr_siz");
  v.r4(die_ht, "die_ht");
  v.r4(die_wid, "die_wid");
  v.u1(wf_units, "wf_units");
  v.c1(wf_flat, "wf_flat");
  // I*2 gives signed values: bytes FF FE in most-significant-first order give -2.
  v.i2(center_x, "center_x");
  v.i2(center_y, "center_y");
  v.c1(pos_x, "pos_x");
  v.c1(pos_y, "pos_y");
}

WCR::~WCR() {}

VANTU_RECORD_DECODING(WCR, kWcr)
VANTU_RECORD_NAMING(WCR, "WCR")

}  // namespace vantu
