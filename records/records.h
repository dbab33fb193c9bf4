// All STDF V4 record classes: include this to use any of them.
#ifndef VANTU_RECORDS_RECORDS_H_
#define VANTU_RECORDS_RECORDS_H_

#include "vantu/records/field_codec.h"
#include "vantu/records/lot_records.h"
#include "vantu/records/part_records.h"
#include "vantu/records/record_types.h"
#include "vantu/records/stdf_record.h"
#include "vantu/records/test_records.h"

#endif  // VANTU_RECORDS_RECORDS_H_
