#pragma once

namespace app::frame {

// The ribbon's drive commands: servo on and off, halt, quick stop, error reset, the factory reset
// and flash write of the parameters, the firmware update, the parameter file export and import,
// and the clearing of the log. The frame owns one.

class CMainFrame;

class DriveCommands {
public:
    explicit DriveCommands(CMainFrame& frame);

    // Attaches the ribbon's drive commands.
    void AttachCommands();

    void OnEnable();
    void OnHalt();
    void OnQuickStop();
    void OnErrorReset();
    void OnRestore();
    void OnStoreParm();
    void OnFirmware();
    void OnParmExport();
    void OnParmImport();
    void OnLogClear();

private:
    // Shows a prompt and answers false when no connection is open.
    bool RequireConnection();
    // Factory reset (true) or flash write (false).
    void ParameterStoreCommand(bool factoryReset);
    // Restarts the poll and refreshes the views after a dialog that stopped them, or disconnects
    // when the dialog left the link marked lost; true while the connection stays open.
    bool RefreshAfterDialog(bool refreshObjectListAlways);
    // Stops the scope pane's capture when the pane is shown.
    void StopShownScope();

    CMainFrame& m_frame;
};

} // namespace app::frame
