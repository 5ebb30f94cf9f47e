// Test-side helpers: fresh per-test folders and the fixtures folder.
#pragma once

#include <functional>
#include <string>

namespace tessiv::test {

// tests/fixtures/<name>
std::string fixturePath(const std::string& name);

// The folder made for the running test case; HOME, TMPDIR and TESSIV_SYSTEM_ROOT
// point at its "home", "tmp" and "system" subfolders while the case runs.
std::string testDir();

// A folder that lives as long as the test program (below the TMPDIR the program
// started with), for what is set up once per process; removed at the end.
std::string processDir();

// Whole file as bytes; "" when it cannot be read.
std::string readWholeFile(const std::string& path);

// Writes bytes, creating missing parent folders; false on failure.
bool writeWholeFile(const std::string& path, const std::string& bytes);
// `part` written `times` times in a row: the body of a generated hostile file.
std::string repeated(const std::string& part, int times);

// Polls until `done` holds, for up to `seconds`: a lost wake-up in the code under test
// becomes a failure instead of a hung test. False when the time ran out.
bool eventually(const std::function<bool()>& done, int seconds = 30);

} // namespace tessiv::test
