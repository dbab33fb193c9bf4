// Out-of-line destructor: anchors the header's virtual table in the library.
#include "input/stdf_record_header.h"

namespace vantu {

StdfRecordHeader::~StdfRecordHeader() = default;

}  // namespace vantu
