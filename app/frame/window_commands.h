#pragma once

namespace app::frame {

// The ribbon's window commands: the application look, the about box, and showing or hiding the
// object list, the scope pane, the caption bar and the log pane. The frame owns one.

class CMainFrame;

class WindowCommands {
public:
    explicit WindowCommands(CMainFrame& frame);

    // Attaches the ribbon's window commands and the look menu's check marks.
    void AttachCommands();

    // Applies a look to the whole program and keeps it for the next start.
    void OnApplicationLook(int id);
    void OnAppAbout();
    void OnObjectDic();
    void OnScope();
    void OnCaptionBar();
    void OnLog();

private:
    CMainFrame& m_frame;
};

} // namespace app::frame
