#!/usr/bin/python3
"""Writes api/record_fields.inc: the field table of the 25 record classes (names in STDF
order and the getter that gives each value), checked against the record headers.

Usage: python/tools/gen_record_fields.py   (from the repository root; rerun when a record class
changes its accessors)."""
import re
import sys

ORDER = {
    "FAR": ("FARRecord", "0,10", "CPU_TYPE STDF_VER"),
    "ATR": ("ATR", "0,20", "MOD_TIM CMD_LINE"),
    "MIR": ("MIR", "1,10", "SETUP_T START_T STAT_NUM MODE_COD RTST_COD PROT_COD BURN_TIM CMOD_COD "
            "LOT_ID PART_TYP NODE_NAM TSTR_TYP JOB_NAM JOB_REV SBLOT_ID OPER_NAM EXEC_TYP EXEC_VER "
            "TEST_COD TST_TEMP USER_TXT AUX_FILE PKG_TYP FAMLY_ID DATE_COD FACIL_ID FLOOR_ID PROC_ID "
            "OPER_FRQ SPEC_NAM SPEC_VER FLOW_ID SETUP_ID DSGN_REV ENG_ID ROM_COD SERL_NUM SUPR_NAM"),
    "MRR": ("MRR", "1,20", "FINISH_T DISP_COD USR_DESC EXC_DESC"),
    "PCR": ("PCR", "1,30", "HEAD_NUM SITE_NUM PART_CNT RTST_CNT ABRT_CNT GOOD_CNT FUNC_CNT"),
    "HBR": ("HBR", "1,40", "HEAD_NUM SITE_NUM HBIN_NUM HBIN_CNT HBIN_PF HBIN_NAM"),
    "SBR": ("SBR", "1,50", "HEAD_NUM SITE_NUM SBIN_NUM SBIN_CNT SBIN_PF SBIN_NAM"),
    "PMR": ("PMR", "1,60", "PMR_INDX CHAN_TYP CHAN_NAM PHY_NAM LOG_NAM HEAD_NUM SITE_NUM"),
    "PGR": ("PGR", "1,62", "GRP_INDX GRP_NAM INDX_CNT PMR_INDX"),
    "PLR": ("PLR", "1,63", "GRP_CNT GRP_INDX GRP_MODE GRP_RADX PGM_CHAR RTN_CHAR PGM_CHAL RTN_CHAL"),
    "RDR": ("RDR", "1,70", "NUM_BINS RTST_BIN"),
    "SDR": ("SDR", "1,80", "HEAD_NUM SITE_GRP SITE_CNT SITE_NUM HAND_TYP HAND_ID CARD_TYP CARD_ID "
            "LOAD_TYP LOAD_ID DIB_TYP DIB_ID CABL_TYP CABL_ID CONT_TYP CONT_ID LASR_TYP LASR_ID "
            "EXTR_TYP EXTR_ID"),
    "WIR": ("WIR", "2,10", "HEAD_NUM SITE_GRP START_T WAFER_ID"),
    "WRR": ("WRR", "2,20", "HEAD_NUM SITE_GRP FINISH_T PART_CNT RTST_CNT ABRT_CNT GOOD_CNT FUNC_CNT "
            "WAFER_ID FABWF_ID FRAME_ID MASK_ID USR_DESC EXC_DESC"),
    "WCR": ("WCR", "2,30", "WAFR_SIZ DIE_HT DIE_WID WF_UNITS WF_FLAT CENTER_X CENTER_Y POS_X POS_Y"),
    "PIR": ("PIR", "5,10", "HEAD_NUM SITE_NUM"),
    "PRR": ("PRR", "5,20", "HEAD_NUM SITE_NUM PART_FLG NUM_TEST HARD_BIN SOFT_BIN X_COORD Y_COORD "
            "TEST_T PART_ID PART_TXT PART_FIX"),
    "TSR": ("TSR", "10,30", "HEAD_NUM SITE_NUM TEST_TYP TEST_NUM EXEC_CNT FAIL_CNT ALRM_CNT TEST_NAM "
            "SEQ_NAME TEST_LBL OPT_FLAG TEST_TIM TEST_MIN TEST_MAX TST_SUMS TST_SQRS"),
    "PTR": ("PTR", "15,10", "TEST_NUM HEAD_NUM SITE_NUM TEST_FLG PARM_FLG RESULT TEST_TXT ALARM_ID "
            "OPT_FLAG RES_SCAL LLM_SCAL HLM_SCAL LO_LIMIT HI_LIMIT UNITS C_RESFMT C_LLMFMT C_HLMFMT "
            "LO_SPEC HI_SPEC"),
    "MPR": ("MPR", "15,15", "TEST_NUM HEAD_NUM SITE_NUM TEST_FLG PARM_FLG RTN_ICNT RSLT_CNT RTN_STAT "
            "RTN_RSLT TEST_TXT ALARM_ID OPT_FLAG RES_SCAL LLM_SCAL HLM_SCAL LO_LIMIT HI_LIMIT START_IN "
            "INCR_IN RTN_INDX UNITS UNITS_IN C_RESFMT C_LLMFMT C_HLMFMT LO_SPEC HI_SPEC"),
    "FTR": ("FTR", "15,20", "TEST_NUM HEAD_NUM SITE_NUM TEST_FLG OPT_FLAG CYCL_CNT REL_VADR REPT_CNT "
            "NUM_FAIL XFAIL_AD YFAIL_AD VECT_OFF RTN_ICNT PGM_ICNT RTN_INDX RTN_STAT PGM_INDX PGM_STAT "
            "FAIL_PIN VECT_NAM TIME_SET OP_CODE TEST_TXT ALARM_ID PROG_TXT RSLT_TXT PATG_NUM SPIN_MAP"),
    "BPS": ("BPS", "20,10", "SEQ_NAME"),
    "EPS": ("EPS", "20,20", ""),
    "GDR": ("GDR", "50,10", "FLD_CNT GEN_DATA"),
    "DTR": ("DTR", "50,30", "TEXT_DAT"),
}
# Array fields and the count field that gives their length.
COUNTS = {
    ("PGR", "PMR_INDX"): "INDX_CNT", ("RDR", "RTST_BIN"): "NUM_BINS",
    ("SDR", "SITE_NUM"): "SITE_CNT", ("MPR", "RTN_STAT"): "RTN_ICNT",
    ("MPR", "RTN_RSLT"): "RSLT_CNT", ("MPR", "RTN_INDX"): "RTN_ICNT",
    ("FTR", "RTN_INDX"): "RTN_ICNT", ("FTR", "RTN_STAT"): "RTN_ICNT",
    ("FTR", "PGM_INDX"): "PGM_ICNT", ("FTR", "PGM_STAT"): "PGM_ICNT",
}
for f in "GRP_INDX GRP_MODE GRP_RADX PGM_CHAR RTN_CHAR PGM_CHAL RTN_CHAL".split():
    COUNTS[("PLR", f)] = "GRP_CNT"
# Fields whose getter is not get<Field_name>.
GETTERS = {("FAR", "STDF_VER"): "getStdf_ver", ("BPS", "SEQ_NAME"): None}
SPECIAL = {("FTR", "FAIL_PIN"): "failPin", ("FTR", "SPIN_MAP"): "none", ("GDR", "GEN_DATA"): "gdr"}

headers = "".join(open(p).read() for p in
                  ("records/lot_records.h", "records/part_records.h", "records/test_records.h"))


def class_body(cls):
    m = re.search(r"class VANTU_EXPORT %s : public StdfRecord[^{]*\{(.*?)\n\};" % cls, headers, re.S)
    if not m:
        sys.exit("no class " + cls)
    return m.group(1)


def kind_of(ret):
    ret = ret.replace("virtual ", "").replace("const ", "").replace("&", "").strip()
    if ret.endswith("*"):
        base = ret[:-1].strip()
        return "array_" + ("s" if base == "std::string" else "f" if base in ("float", "double")
                           else "u" if base.startswith("unsigned") else "i")
    if ret == "std::string":
        return "s"
    if ret in ("float", "double"):
        return "f"
    if ret.startswith("unsigned"):
        return "u"
    return "i"


out = ["// Generated by python/tools/gen_record_fields.py from the record headers: do not edit.",
       "// One entry per record type: name, (REC_TYP, REC_SUB), field names in STDF order and the",
       "// encoder that appends the field values of a decoded record to a batch."]
for name, (cls, code, fields) in ORDER.items():
    body = class_body(cls)
    fields = fields.split()
    lines = []
    for field in fields:
        special = SPECIAL.get((name, field))
        if special == "failPin":
            lines.append("  out.putBytes(r.getFail_pin(), r.getFailPinEntryCount());")
            continue
        if special == "none":
            lines.append("  out.putNone();  // the record does not keep the block's length")
            continue
        if special == "gdr":
            lines.append("  putGdrFields(r, out);")
            continue
        getter = GETTERS.get((name, field), "get" + field.capitalize())
        if getter is None:
            getter = [g for g in re.findall(r"(get\w+)\(\)", body)
                      if g.lower() not in ("getsourcefile", "getrecordnumber", "getdescription",
                                           "getattributenames")][0]
        m = re.search(r"\n  ([\w:&<> *]+?)\s*%s\(\)" % getter, body)
        if not m:
            sys.exit("no getter %s for %s.%s" % (getter, name, field))
        kind = kind_of(m.group(1))
        if kind.startswith("array_"):
            count = COUNTS[(name, field)]
            lines.append("  out.putArray_%s(r.%s(), r.get%s());" % (kind[6:], getter, count.capitalize()))
        elif kind == "s":
            lines.append("  out.putString(r.%s());" % getter)
        elif kind == "f":
            lines.append("  out.putFloat(r.%s());" % getter)
        elif kind == "u":
            lines.append("  out.putUnsigned(r.%s());" % getter)
        else:
            lines.append("  out.putSigned(r.%s());" % getter)
    out.append("")
    out.append("void encode%s(StdfRecord* record, BatchWriter& out) {" % name)
    if lines:
        out.append("  auto& r = *static_cast<%s*>(record);" % cls)
    else:
        out.append("  (void)record;\n  (void)out;")
    out.extend(lines)
    out.append("}")
out.append("")
out.append("const RecordTypeInfo kRecordTypes[] = {")
for name, (cls, code, fields) in ORDER.items():
    names = ", ".join('"%s"' % f for f in fields.split())
    out.append('    {"%s", {%s}, {%s}, encode%s},' % (name, code, names, name))
out.append("};")
open("api/record_fields.inc", "w").write("\n".join(out) + "\n")
