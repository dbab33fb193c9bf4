// Full sample records for every record type (see record_samples.h).
#include "record_samples.h"

#include <gtest/gtest.h>

namespace vantu::testing {
namespace {

// Casts to the concrete record type; a reference dynamic_cast throws std::bad_cast when the record
// is another type, so a sample paired with the wrong factory fails at once instead of reading the
// wrong object.
template <typename T>
T& As(StdfRecord& r) {
  return dynamic_cast<T&>(r);
}

// Returns a factory that creates a fresh default-constructed T on each call, typed as the
// StdfRecord base so every sample uses one factory type.
template <typename T>
std::function<std::unique_ptr<StdfRecord>()> Make() {
  return [] { return std::unique_ptr<StdfRecord>(new T()); };
}

// Each RecordSample holds a name, the record code, a factory, a builder that writes the body
// fields in order, a check run on a decoded record, and a final list that is empty for every
// sample except FTR, whose two entries equal the bit counts of its two D*n fields. Values are
// picked so that a field decoded at the wrong width, sign or position gives a different number.
std::vector<RecordSample> BuildSamples() {
  std::vector<RecordSample> s;
  s.push_back({"FAR",
               kFar,
               Make<FARRecord>(),
               [](StdfBuilder& b) { b.u1(2).u1(4); },
               [](StdfRecord& r) {
                 auto& x = As<FARRecord>(r);
                 EXPECT_EQ(x.getCpu_type(), 2);
                 EXPECT_EQ(x.getStdf_ver(), 4);
               },
               {}});
  s.push_back({"ATR",
               kAtr,
               Make<ATR>(),
               [](StdfBuilder& b) { b.u4(0x80000001u).cn("cmd -x"); },
               [](StdfRecord& r) {
                 auto& x = As<ATR>(r);
                 EXPECT_EQ(x.getMod_tim(), 0x80000001ul);
                 EXPECT_EQ(x.getCmd_line(), "cmd -x");
               },
               {}});
  s.push_back(
      {"MIR",
       kMir,
       Make<MIR>(),
       [](StdfBuilder& b) {
         // SETUP_T, START_T, STAT_NUM, MODE_COD, RTST_COD, PROT_COD, BURN_TIM and CMOD_COD; 65000
         // is above 32767, so a signed read of BURN_TIM would be negative.
         b.u4(1000).u4(2000).u1(7).c1("P").c1("R").c1("Q").u2(65000).c1("C");
         // The 30 texts are m0 to m29 in field order, so a shift by one field shows as a mismatch
         // at every later index.
         for (int i = 0; i < 30; ++i) b.cn("m" + std::to_string(i));
       },
       [](StdfRecord& r) {
         auto& x = As<MIR>(r);
         EXPECT_EQ(x.getSetup_t(), 1000ul);
         EXPECT_EQ(x.getStart_t(), 2000ul);
         EXPECT_EQ(x.getStat_num(), 7);
         EXPECT_EQ(x.getMode_cod(), "P");
         EXPECT_EQ(x.getRtst_cod(), "R");
         EXPECT_EQ(x.getProt_cod(), "Q");
         EXPECT_EQ(x.getBurn_tim(), 65000);
         EXPECT_EQ(x.getCmod_cod(), "C");
         // The getters are listed in the same order in which the texts were written.
         const std::string got[30] = {
             x.getLot_id(),   x.getPart_typ(), x.getNode_nam(), x.getTstr_typ(), x.getJob_nam(),
             x.getJob_rev(),  x.getSblot_id(), x.getOper_nam(), x.getExec_typ(), x.getExec_ver(),
             x.getTest_cod(), x.getTst_temp(), x.getUser_txt(), x.getAux_file(), x.getPkg_typ(),
             x.getFamly_id(), x.getDate_cod(), x.getFacil_id(), x.getFloor_id(), x.getProc_id(),
             x.getOper_frq(), x.getSpec_nam(), x.getSpec_ver(), x.getFlow_id(),  x.getSetup_id(),
             x.getDsgn_rev(), x.getEng_id(),   x.getRom_cod(),  x.getSerl_num(), x.getSupr_nam()};
         for (int i = 0; i < 30; ++i) EXPECT_EQ(got[i], "m" + std::to_string(i));
       },
       {}});
  s.push_back({"MRR",
               kMrr,
               Make<MRR>(),
               [](StdfBuilder& b) { b.u4(123456).c1("D").cn("user").cn("exc"); },
               [](StdfRecord& r) {
                 auto& x = As<MRR>(r);
                 EXPECT_EQ(x.getFinish_t(), 123456ul);
                 EXPECT_EQ(x.getDisp_cod(), "D");
                 EXPECT_EQ(x.getUsr_desc(), "user");
                 EXPECT_EQ(x.getExc_desc(), "exc");
               },
               {}});
  s.push_back({"PCR",
               kPcr,
               Make<PCR>(),
               [](StdfBuilder& b) { b.u1(1).u1(2).u4(10).u4(11).u4(12).u4(13).u4(14); },
               [](StdfRecord& r) {
                 auto& x = As<PCR>(r);
                 EXPECT_EQ(x.getHead_num(), 1);
                 EXPECT_EQ(x.getSite_num(), 2);
                 EXPECT_EQ(x.getPart_cnt(), 10ul);
                 EXPECT_EQ(x.getRtst_cnt(), 11ul);
                 EXPECT_EQ(x.getAbrt_cnt(), 12ul);
                 EXPECT_EQ(x.getGood_cnt(), 13ul);
                 EXPECT_EQ(x.getFunc_cnt(), 14ul);
               },
               {}});
  s.push_back({"HBR",
               kHbr,
               Make<HBR>(),
               [](StdfBuilder& b) { b.u1(1).u1(3).u2(513).u4(70000).c1("P").cn("GOOD"); },
               [](StdfRecord& r) {
                 auto& x = As<HBR>(r);
                 EXPECT_EQ(x.getHead_num(), 1);
                 EXPECT_EQ(x.getSite_num(), 3);
                 EXPECT_EQ(x.getHbin_num(), 513);
                 EXPECT_EQ(x.getHbin_cnt(), 70000ul);
                 EXPECT_EQ(x.getHbin_pf(), "P");
                 EXPECT_EQ(x.getHbin_nam(), "GOOD");
               },
               {}});
  s.push_back({"SBR",
               kSbr,
               Make<SBR>(),
               [](StdfBuilder& b) { b.u1(2).u1(4).u2(1025).u4(80000).c1("F").cn("BAD"); },
               [](StdfRecord& r) {
                 auto& x = As<SBR>(r);
                 EXPECT_EQ(x.getHead_num(), 2);
                 EXPECT_EQ(x.getSite_num(), 4);
                 EXPECT_EQ(x.getSbin_num(), 1025);
                 EXPECT_EQ(x.getSbin_cnt(), 80000ul);
                 EXPECT_EQ(x.getSbin_pf(), "F");
                 EXPECT_EQ(x.getSbin_nam(), "BAD");
               },
               {}});
  s.push_back({"PMR",
               kPmr,
               Make<PMR>(),
               [](StdfBuilder& b) { b.u2(300).u2(2).cn("ch").cn("phy").cn("log").u1(1).u1(5); },
               [](StdfRecord& r) {
                 auto& x = As<PMR>(r);
                 EXPECT_EQ(x.getPmr_indx(), 300);
                 EXPECT_EQ(x.getChan_typ(), 2);
                 EXPECT_EQ(x.getChan_nam(), "ch");
                 EXPECT_EQ(x.getPhy_nam(), "phy");
                 EXPECT_EQ(x.getLog_nam(), "log");
                 EXPECT_EQ(x.getHead_num(), 1);
                 EXPECT_EQ(x.getSite_num(), 5);
               },
               {}});
  s.push_back({"PGR",
               kPgr,
               Make<PGR>(),
               [](StdfBuilder& b) { b.u2(9).cn("grp").u2(3).u2(100).u2(200).u2(300); },
               [](StdfRecord& r) {
                 auto& x = As<PGR>(r);
                 EXPECT_EQ(x.getGrp_indx(), 9);
                 EXPECT_EQ(x.getGrp_nam(), "grp");
                 ASSERT_EQ(x.getIndx_cnt(), 3);
                 EXPECT_EQ(x.getPmr_indx(0), 100);
                 EXPECT_EQ(x.getPmr_indx(1), 200);
                 EXPECT_EQ(x.getPmr_indx(2), 300);
               },
               {}});
  s.push_back({"PLR",
               kPlr,
               Make<PLR>(),
               [](StdfBuilder& b) {
                 // GRP_CNT 2, then each array in turn for both groups: GRP_INDX 11 and 12,
                 // GRP_MODE 21 and 22, GRP_RADX 2 and 16 as bytes.
                 b.u2(2).u2(11).u2(12).u2(21).u2(22).u1(2).u1(16);
                 // The four text arrays follow, two entries each, in the order PGM_CHAR, RTN_CHAR,
                 // PGM_CHAL, RTN_CHAL.
                 b.cn("pc0").cn("pc1").cn("rc0").cn("rc1").cn("pl0").cn("pl1").cn("rl0").cn("rl1");
               },
               [](StdfRecord& r) {
                 auto& x = As<PLR>(r);
                 ASSERT_EQ(x.getGrp_cnt(), 2);
                 EXPECT_EQ(x.getGrp_indx(0), 11);
                 EXPECT_EQ(x.getGrp_indx(1), 12);
                 EXPECT_EQ(x.getGrp_mode(0), 21);
                 EXPECT_EQ(x.getGrp_mode(1), 22);
                 EXPECT_EQ(x.getGrp_radx(0), 2);
                 EXPECT_EQ(x.getGrp_radx(1), 16);
                 EXPECT_EQ(x.getPgm_char(1), "pc1");
                 EXPECT_EQ(x.getRtn_char(0), "rc0");
                 EXPECT_EQ(x.getPgm_chal(1), "pl1");
                 EXPECT_EQ(x.getRtn_chal(1), "rl1");
               },
               {}});
  s.push_back({"RDR",
               kRdr,
               Make<RDR>(),
               [](StdfBuilder& b) { b.u2(2).u2(5).u2(65535); },
               [](StdfRecord& r) {
                 auto& x = As<RDR>(r);
                 ASSERT_EQ(x.getNum_bins(), 2);
                 EXPECT_EQ(x.getRtst_bin(0), 5);
                 EXPECT_EQ(x.getRtst_bin(1), 65535);
               },
               {}});
  s.push_back({"SDR",
               kSdr,
               Make<SDR>(),
               [](StdfBuilder& b) {
                 // HEAD_NUM 1, SITE_GRP 2, SITE_CNT 3, then site numbers 7, 8 and 9.
                 b.u1(1).u1(2).u1(3).u1(7).u1(8).u1(9);
                 // The 16 texts s0 to s15 follow the site numbers.
                 for (int i = 0; i < 16; ++i) b.cn("s" + std::to_string(i));
               },
               [](StdfRecord& r) {
                 auto& x = As<SDR>(r);
                 EXPECT_EQ(x.getHead_num(), 1);
                 EXPECT_EQ(x.getSite_grp(), 2);
                 ASSERT_EQ(x.getSite_cnt(), 3);
                 EXPECT_EQ(x.getSite_num(0), 7);
                 EXPECT_EQ(x.getSite_num(2), 9);
                 const std::string got[16] = {
                     x.getHand_typ(), x.getHand_id(), x.getCard_typ(), x.getCard_id(),
                     x.getLoad_typ(), x.getLoad_id(), x.getDib_typ(),  x.getDib_id(),
                     x.getCabl_typ(), x.getCabl_id(), x.getCont_typ(), x.getCont_id(),
                     x.getLasr_typ(), x.getLasr_id(), x.getExtr_typ(), x.getExtr_id()};
                 for (int i = 0; i < 16; ++i) EXPECT_EQ(got[i], "s" + std::to_string(i));
               },
               {}});
  s.push_back({"WIR",
               kWir,
               Make<WIR>(),
               [](StdfBuilder& b) { b.u1(1).u1(255).u4(99).cn("W01"); },
               [](StdfRecord& r) {
                 auto& x = As<WIR>(r);
                 EXPECT_EQ(x.getHead_num(), 1);
                 EXPECT_EQ(x.getSite_grp(), 255);
                 EXPECT_EQ(x.getStart_t(), 99ul);
                 EXPECT_EQ(x.getWafer_id(), "W01");
               },
               {}});
  s.push_back({"WRR",
               kWrr,
               Make<WRR>(),
               [](StdfBuilder& b) {
                 // HEAD_NUM, SITE_GRP, FINISH_T, then five U*4 counts from 4 to 8.
                 b.u1(1).u1(2).u4(3).u4(4).u4(5).u4(6).u4(7).u4(8);
                 // Six texts in order: WAFER_ID, FABWF_ID, FRAME_ID, MASK_ID, USR_DESC, EXC_DESC.
                 b.cn("w").cn("f").cn("fr").cn("mk").cn("u").cn("e");
               },
               [](StdfRecord& r) {
                 auto& x = As<WRR>(r);
                 EXPECT_EQ(x.getHead_num(), 1);
                 EXPECT_EQ(x.getSite_grp(), 2);
                 EXPECT_EQ(x.getFinish_t(), 3ul);
                 EXPECT_EQ(x.getPart_cnt(), 4ul);
                 EXPECT_EQ(x.getRtst_cnt(), 5ul);
                 EXPECT_EQ(x.getAbrt_cnt(), 6ul);
                 EXPECT_EQ(x.getGood_cnt(), 7ul);
                 EXPECT_EQ(x.getFunc_cnt(), 8ul);
                 EXPECT_EQ(x.getWafer_id(), "w");
                 EXPECT_EQ(x.getFabwf_id(), "f");
                 EXPECT_EQ(x.getFrame_id(), "fr");
                 EXPECT_EQ(x.getMask_id(), "mk");
                 EXPECT_EQ(x.getUsr_desc(), "u");
                 EXPECT_EQ(x.getExc_desc(), "e");
               },
               {}});
  s.push_back({"WCR",
               kWcr,
               Make<WCR>(),
               [](StdfBuilder& b) {
                 // Three R*4 sizes, WF_UNITS, WF_FLAT, CENTER_X -257 and CENTER_Y 12 as I*2, then
                 // POS_X and POS_Y.
                 b.r4(200.5f).r4(1.25f).r4(2.5f).u1(3).c1("D").i2(-257).i2(12).c1("L").c1("U");
               },
               [](StdfRecord& r) {
                 auto& x = As<WCR>(r);
                 EXPECT_EQ(x.getWafr_siz(), 200.5f);
                 EXPECT_EQ(x.getDie_ht(), 1.25f);
                 EXPECT_EQ(x.getDie_wid(), 2.5f);
                 EXPECT_EQ(x.getWf_units(), 3);
                 EXPECT_EQ(x.getWf_flat(), "D");
                 EXPECT_EQ(x.getCenter_x(), -257);
                 EXPECT_EQ(x.getCenter_y(), 12);
                 EXPECT_EQ(x.getPos_x(), "L");
                 EXPECT_EQ(x.getPos_y(), "U");
               },
               {}});
  s.push_back({"PIR",
               kPir,
               Make<PIR>(),
               [](StdfBuilder& b) { b.u1(3).u1(250); },
               [](StdfRecord& r) {
                 auto& x = As<PIR>(r);
                 EXPECT_EQ(x.getHead_num(), 3);
                 EXPECT_EQ(x.getSite_num(), 250);
               },
               {}});
  s.push_back({"PRR",
               kPrr,
               Make<PRR>(),
               [](StdfBuilder& b) {
                 // PART_FLG 0x08 sets the failed bit; X_COORD -1 and Y_COORD -32768, the lowest
                 // I*2 value, check sign extension.
                 b.u1(1).u1(2).u1(0x08).u2(40).u2(5).u2(500).i2(-1).i2(-32768).u4(1234);
                 // PART_FIX is built from a two-byte string with no zero byte, so both bytes are
                 // kept.
                 b.cn("id7").cn("txt").cn(std::string("\x01\x02", 2));
               },
               [](StdfRecord& r) {
                 auto& x = As<PRR>(r);
                 EXPECT_EQ(x.getHead_num(), 1);
                 EXPECT_EQ(x.getSite_num(), 2);
                 EXPECT_EQ(x.getPart_flg(), 0x08);
                 EXPECT_EQ(x.getNum_test(), 40);
                 EXPECT_EQ(x.getHard_bin(), 5);
                 EXPECT_EQ(x.getSoft_bin(), 500);
                 EXPECT_EQ(x.getX_coord(), -1);
                 EXPECT_EQ(x.getY_coord(), -32768);
                 EXPECT_EQ(x.getTest_t(), 1234ul);
                 EXPECT_EQ(x.getPart_id(), "id7");
                 EXPECT_EQ(x.getPart_txt(), "txt");
                 EXPECT_EQ(x.getPart_fix(), std::string("\x01\x02", 2));
               },
               {}});
  s.push_back({"TSR",
               kTsr,
               Make<TSR>(),
               [](StdfBuilder& b) {
                 // Head, site, TEST_TYP, then TEST_NUM, EXEC_CNT, FAIL_CNT and ALRM_CNT.
                 b.u1(1).u1(2).c1("P").u4(1001).u4(50).u4(3).u4(1);
                 // Three texts, then OPT_FLAG 0xC3.
                 b.cn("tn").cn("seq").cn("lbl").u1(0xC3);
                 // TEST_TIM, TEST_MIN, TEST_MAX, TST_SUMS and TST_SQRS; TEST_MIN is negative.
                 b.r4(0.5f).r4(-1.5f).r4(2.5f).r4(10.0f).r4(100.0f);
               },
               [](StdfRecord& r) {
                 auto& x = As<TSR>(r);
                 EXPECT_EQ(x.getHead_num(), 1);
                 EXPECT_EQ(x.getSite_num(), 2);
                 EXPECT_EQ(x.getTest_typ(), "P");
                 EXPECT_EQ(x.getTest_num(), 1001ul);
                 EXPECT_EQ(x.getExec_cnt(), 50ul);
                 EXPECT_EQ(x.getFail_cnt(), 3ul);
                 EXPECT_EQ(x.getAlrm_cnt(), 1ul);
                 EXPECT_EQ(x.getTest_nam(), "tn");
                 EXPECT_EQ(x.getSeq_name(), "seq");
                 EXPECT_EQ(x.getTest_lbl(), "lbl");
                 EXPECT_EQ(x.getOpt_flag(), 0xC3);
                 EXPECT_EQ(x.getTest_tim(), 0.5f);
                 EXPECT_EQ(x.getTest_min(), -1.5f);
                 EXPECT_EQ(x.getTest_max(), 2.5f);
                 EXPECT_EQ(x.getTst_sums(), 10.0f);
                 EXPECT_EQ(x.getTst_sqrs(), 100.0f);
               },
               {}});
  s.push_back({"PTR",
               kPtr,
               Make<PTR>(),
               [](StdfBuilder& b) {
                 // TEST_NUM 70000 exceeds two bytes; then head, site, TEST_FLG, PARM_FLG, RESULT,
                 // TEST_TXT and ALARM_ID.
                 b.u4(70000).u1(1).u1(2).u1(0x80).u1(0x04).r4(1.5f).cn("vdd").cn("al");
                 // OPT_FLAG 0x0E and three I*1 scales, two of them negative, then LO_LIMIT and
                 // HI_LIMIT.
                 b.u1(0x0E).i1(-3).i1(2).i1(-6).r4(-1.0f).r4(2.0f);
                 // UNITS, the three format strings, then LO_SPEC and HI_SPEC, so every optional
                 // field is present.
                 b.cn("V").cn("%7.3f").cn("%6.2f").cn("%5.1f").r4(-5.0f).r4(5.0f);
               },
               [](StdfRecord& r) {
                 auto& x = As<PTR>(r);
                 EXPECT_EQ(x.getTest_num(), 70000ul);
                 EXPECT_EQ(x.getHead_num(), 1);
                 EXPECT_EQ(x.getSite_num(), 2);
                 EXPECT_EQ(x.getTest_flg(), 0x80);
                 EXPECT_EQ(x.getParm_flg(), 0x04);
                 EXPECT_EQ(x.getResult(), 1.5f);
                 EXPECT_EQ(x.getTest_txt(), "vdd");
                 EXPECT_EQ(x.getAlarm_id(), "al");
                 EXPECT_EQ(x.getOpt_flag(), 0x0E);
                 // With OPT_FLAG present in the record, the check expects isOptFlagRead to be
                 // true.
                 EXPECT_TRUE(x.isOptFlagRead());
                 EXPECT_EQ(x.getRes_scal(), -3);
                 EXPECT_EQ(x.getLlm_scal(), 2);
                 EXPECT_EQ(x.getHlm_scal(), -6);
                 EXPECT_EQ(x.getLo_limit(), -1.0f);
                 EXPECT_EQ(x.getHi_limit(), 2.0f);
                 EXPECT_EQ(x.getUnits(), "V");
                 EXPECT_EQ(x.getC_resfmt(), "%7.3f");
                 EXPECT_EQ(x.getC_llmfmt(), "%6.2f");
                 EXPECT_EQ(x.getC_hlmfmt(), "%5.1f");
                 EXPECT_EQ(x.getLo_spec(), -5.0f);
                 EXPECT_EQ(x.getHi_spec(), 5.0f);
               },
               {}});
  s.push_back({"MPR",
               kMpr,
               Make<MPR>(),
               [](StdfBuilder& b) {
                 // After the fixed fields come RTN_ICNT 3 and RSLT_CNT 2; the three RTN_STAT
                 // values are packed two per byte, low four bits first, so 0x21 gives 1 then 2,
                 // and 0x03 gives 3.
                 b.u4(42).u1(1).u1(2).u1(0x01).u1(0x08).u2(3).u2(2).u1(0x21).u1(0x03);
                 // The two RTN_RSLT values, two texts, OPT_FLAG 0x30 and the three scales.
                 b.r4(0.25f).r4(-0.5f).cn("mp").cn("am").u1(0x30).i1(1).i1(-1).i1(3);
                 // Limits, START_IN and INCR_IN, then one RTN_INDX per RTN_ICNT entry: 7, 8, 9.
                 b.r4(-2.0f).r4(2.0f).r4(0.1f).r4(0.2f).u2(7).u2(8).u2(9);
                 // UNITS, UNITS_IN, the three formats and the two specs.
                 b.cn("A").cn("V").cn("%f").cn("%g").cn("%e").r4(-9.0f).r4(9.0f);
               },
               [](StdfRecord& r) {
                 auto& x = As<MPR>(r);
                 EXPECT_EQ(x.getTest_num(), 42ul);
                 EXPECT_EQ(x.getHead_num(), 1);
                 EXPECT_EQ(x.getSite_num(), 2);
                 EXPECT_EQ(x.getTest_flg(), 0x01);
                 EXPECT_EQ(x.getParm_flg(), 0x08);
                 ASSERT_EQ(x.getRtn_icnt(), 3);
                 ASSERT_EQ(x.getRslt_cnt(), 2);
                 EXPECT_EQ(x.getRtn_stat(0), 1);
                 EXPECT_EQ(x.getRtn_stat(1), 2);
                 EXPECT_EQ(x.getRtn_stat(2), 3);
                 EXPECT_EQ(x.getRtn_rslt(0), 0.25f);
                 EXPECT_EQ(x.getRtn_rslt(1), -0.5f);
                 EXPECT_EQ(x.getTest_txt(), "mp");
                 EXPECT_EQ(x.getAlarm_id(), "am");
                 EXPECT_EQ(x.getOpt_flag(), 0x30);
                 EXPECT_TRUE(x.isOptFlagRead());
                 EXPECT_EQ(x.getRes_scal(), 1);
                 EXPECT_EQ(x.getLlm_scal(), -1);
                 EXPECT_EQ(x.getHlm_scal(), 3);
                 EXPECT_EQ(x.getLo_limit(), -2.0f);
                 EXPECT_EQ(x.getHi_limit(), 2.0f);
                 EXPECT_EQ(x.getStart_in(), 0.1f);
                 EXPECT_EQ(x.getIncr_in(), 0.2f);
                 ASSERT_NE(x.getRtn_indx(), nullptr);
                 EXPECT_EQ(x.getRtn_indx(0), 7);
                 EXPECT_EQ(x.getRtn_indx(2), 9);
                 EXPECT_EQ(x.getUnits(), "A");
                 EXPECT_EQ(x.getUnits_in(), "V");
                 EXPECT_EQ(x.getC_resfmt(), "%f");
                 EXPECT_EQ(x.getC_llmfmt(), "%g");
                 EXPECT_EQ(x.getC_hlmfmt(), "%e");
                 EXPECT_EQ(x.getLo_spec(), -9.0f);
                 EXPECT_EQ(x.getHi_spec(), 9.0f);
               },
               {}});
  s.push_back({"FTR",
               kFtr,
               Make<FTR>(),
               [](StdfBuilder& b) {
                 // TEST_NUM, head, site, TEST_FLG, OPT_FLAG, then the four U*4 counters from 10 to
                 // 13.
                 b.u4(5000).u1(1).u1(2).u1(0x80).u1(0x03).u4(10).u4(11).u4(12).u4(13);
                 // XFAIL_AD and YFAIL_AD as I*4, VECT_OFF as I*2, then RTN_ICNT 3 and PGM_ICNT 2.
                 b.i4(-14).i4(15).i2(-16).u2(3).u2(2);
                 // The low four bits come first, so 0x54 yields 4 before 5.
                 b.u2(31).u2(32).u2(33).u1(0x54).u1(0x06);  // rtn_indx, rtn_stat 4 5 6
                 b.u2(41).u2(42).u1(0x98);                  // pgm_indx, pgm_stat 8 9
                 // FAIL_PIN as a D*n of 20 bits, which takes three bytes; the check expects three
                 // entries.
                 b.dn(20, {0xAB, 0xCD, 0x0F});
                 // Seven texts from VECT_NAM to RSLT_TXT, then PATG_NUM 6.
                 b.cn("vec").cn("ts").cn("op").cn("ft").cn("al").cn("pt").cn("rt").u1(6);
                 // SPIN_MAP as a D*n of 8 bits in one byte.
                 b.dn(8, {0x5A});
               },
               [](StdfRecord& r) {
                 auto& x = As<FTR>(r);
                 EXPECT_EQ(x.getTest_num(), 5000ul);
                 EXPECT_EQ(x.getHead_num(), 1);
                 EXPECT_EQ(x.getSite_num(), 2);
                 EXPECT_EQ(x.getTest_flg(), 0x80);
                 EXPECT_EQ(x.getOpt_flag(), 0x03);
                 EXPECT_EQ(x.getCycl_cnt(), 10ul);
                 EXPECT_EQ(x.getRel_vadr(), 11ul);
                 EXPECT_EQ(x.getRept_cnt(), 12ul);
                 EXPECT_EQ(x.getNum_fail(), 13ul);
                 EXPECT_EQ(x.getXfail_ad(), -14);
                 EXPECT_EQ(x.getYfail_ad(), 15);
                 EXPECT_EQ(x.getVect_off(), -16);
                 ASSERT_EQ(x.getRtn_icnt(), 3);
                 ASSERT_EQ(x.getPgm_icnt(), 2);
                 EXPECT_EQ(x.getRtn_indx(0), 31);
                 EXPECT_EQ(x.getRtn_indx(2), 33);
                 EXPECT_EQ(x.getRtn_stat(0), 4);
                 EXPECT_EQ(x.getRtn_stat(1), 5);
                 EXPECT_EQ(x.getRtn_stat(2), 6);
                 EXPECT_EQ(x.getPgm_indx(1), 42);
                 EXPECT_EQ(x.getPgm_stat(0), 8);
                 EXPECT_EQ(x.getPgm_stat(1), 9);
                 ASSERT_EQ(x.getFailPinEntryCount(), 3);
                 EXPECT_EQ(x.getFail_pin()[0], 0xAB);
                 EXPECT_EQ(x.getFail_pin()[2], 0x0F);
                 EXPECT_EQ(x.getVect_nam(), "vec");
                 EXPECT_EQ(x.getTime_set(), "ts");
                 EXPECT_EQ(x.getOp_code(), "op");
                 EXPECT_EQ(x.getTest_txt(), "ft");
                 EXPECT_EQ(x.getAlarm_id(), "al");
                 EXPECT_EQ(x.getProg_txt(), "pt");
                 EXPECT_EQ(x.getRslt_txt(), "rt");
                 EXPECT_EQ(x.getPatg_num(), 6);
                 ASSERT_NE(x.getSpin_map(), nullptr);
                 EXPECT_EQ(x.getSpin_map()[0], 0x5A);
                 // No units text is written, and the check expects UNITS to read empty.
                 EXPECT_EQ(x.getUnits(), "");
               },
               {20, 8}});
  // The BPS body is SEQ_NAME alone.
  s.push_back({"BPS",
               kBps,
               Make<BPS>(),
               [](StdfBuilder& b) { b.cn("section"); },
               [](StdfRecord& r) { EXPECT_EQ(As<BPS>(r).getSeq_name(), "section"); },
               {}});
  // EPS has no body fields: the build writes nothing and the check tests nothing, so only decoding
  // without failure is exercised.
  s.push_back({"EPS", kEps, Make<EPS>(), [](StdfBuilder&) {}, [](StdfRecord&) {}, {}});
  s.push_back(
      {"GDR",
       kGdr,
       Make<GDR>(),
       [](StdfBuilder& b) { b.u2(4).u1(1).u1(7).u1(10).cn("ab").u1(5).i2(-300).u1(7).r4(0.25f); },
       [](StdfRecord& r) {
         // Field 0 is a U*1 of 7, field 1 a C*n, field 2 an I*2 of -300 and field 3 an R*4; the
         // text form joins the four with commas.
         auto& x = As<GDR>(r);
         EXPECT_EQ(x.getFld_cnt(), 4);
         EXPECT_EQ(x.getUnsignedValue(0), 7ul);
         EXPECT_STREQ(x.getText(1), "ab");
         EXPECT_EQ(x.getSignedValue(2), -300);
         EXPECT_EQ(x.toString(), "values=7,ab,-300,0.25");
       },
       {}});
  // The DTR body is one counted text.
  s.push_back({"DTR",
               kDtr,
               Make<DTR>(),
               [](StdfBuilder& b) { b.cn("COND: VDD=1.0"); },
               [](StdfRecord& r) { EXPECT_EQ(As<DTR>(r).getText_dat(), "COND: VDD=1.0"); },
               {}});
  return s;
}

}  // namespace

// The vector is a function-local static, built by BuildSamples on the first call only; later calls
// return the same vector, and C++ runs that first build once even when callers race.
const std::vector<RecordSample>& RecordSamples() {
  static const std::vector<RecordSample> samples = BuildSamples();
  return samples;
}

// Builds the sample's full record in the given byte order and drops the header, leaving the body
// that readRecord takes, the same way GdrData does in the GDR tests.
std::vector<unsigned char> SampleData(const RecordSample& sample, int byteOrder) {
  StdfBuilder b(byteOrder);
  b.begin(sample.code);
  sample.build(b);
  b.end();
  return std::vector<unsigned char>(b.bytes().begin() + kHeaderSize, b.bytes().end());
}

}  // namespace vantu::testing
