#pragma once
// A QApplication for GoogleTest programs under the offscreen platform (or X, for a test run with
// QT_QPA_PLATFORM=xcb where an X server answers), with the program's own settings and the home
// folder redirected to a temporary folder, so no test touches the user's.
#include <QString>

namespace testenv {

// The temporary folder of this test process (removed at exit).
QString tempRoot();
// Folder for files a person may look at after the run: TRELM_TEST_OUTPUT_DIR, else test-output/
// in the working directory (the test's build folder under CTest).
QString outputDir();

} // namespace testenv
