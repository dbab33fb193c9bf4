// All STDF V4 record classes: include this to use any of them.
#ifndef VANTU_RECORDS_RECORDS_H_
#define VANTU_RECORDS_RECORDS_H_

#include "records/field_codec.h"
#include "records/lot_records.h"
#include "records/part_records.h"
#include "records/record_types.h"
#include "records/stdf_record.h"
#include "records/test_records.h"

#endif  // VANTU_RECORDS_RECORDS_H_
