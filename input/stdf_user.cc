// Out-of-line destructor: anchors the consumer interface's virtual table in the library.
#include "input/stdf_user.h"

namespace vantu {

StdfUser::~StdfUser() = default;

}  // namespace vantu
