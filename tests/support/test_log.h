#pragma once
// The log ring every test writes to. Tests assert on log texts through TestLog().

#include <memory>

#include "engine/log.h"

namespace kiln::test {

void InstallTestLog();
engine::RingLogSink& TestLog();

}  // namespace kiln::test
