#pragma once
// The application object: start-up of the main window and the work at exit.
#include "app/frame/main_frame.h"

#include <memory>

namespace app::frame {

class CNorvakTorvaneApp {
public:
    // Settings names under which the program keeps its own state (the look).
    static constexpr const char* kSettingsOrganization = "Local AppWizard-Generated Applications";
    static constexpr const char* kSettingsApplication = "TrelmTorvane";

    explicit CNorvakTorvaneApp(FrameParts parts = {});
    ~CNorvakTorvaneApp();

    // Needs the QApplication. Reads the stored look, creates the main frame and its views and
    // shows it; false when the frame cannot be built.
    bool InitInstance();
    // Deletes the main frame (if still there); returns the exit code to use.
    int ExitInstance(int code);

    CMainFrame* mainFrame() const { return m_frame.get(); }

private:
    FrameParts m_parts;
    std::unique_ptr<CMainFrame> m_frame;
};

// Names the settings of the program, makes number conversions independent of the user's locale
// and gives the buttons their face for screen readers.
// Call right after the QApplication exists.
void InitApplicationEnvironment();

} // namespace app::frame
