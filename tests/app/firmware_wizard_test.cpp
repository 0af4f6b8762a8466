// The firmware update wizard offscreen: the drive's identity read once, matching and mismatching
// images with the question and the password, "Firmware identically", the download on its worker
// and a close box pressed in the middle of a transfer.
#include "app/session/drive_session.h"
#include "app/session/session_log.h"
#include "app/firmware/firmware_update_dlg.h"
#include "drivemodel/drive_bus.h"
#include "drivemodel/servo_drive_v2.h"
#include "drivemodel/testing/recording_drive_bus.h"
#include "framework/prompter.h"
#include "tests/app/fake_comm_library.h"
#include "tests/framework/qt_test_env.h"

#include <QCoreApplication>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

using namespace app::session;
using namespace app::firmware;

using drivemodel::testing::AccessKind;
using drivemodel::testing::RecordingDriveBus;

namespace {

// Plays a user's way through the firmware wizard against an in-memory bus, a fake communication
// library and a scripted prompter. A test opens the wizard and fires its read timer by hand,
// chooses an image written to a temporary file, then presses the main button, which hands the
// download to a worker thread. The test thread has to keep processing Qt events, because the
// worker's results reach the wizard as queued calls. Prompts are answered inside the click that
// raises them, so each expected answer is queued before that click. The bus is shared by both
// threads and can stop the worker inside a chosen data block.
constexpr uint32_t kProduct = 0x10000001;

// A recording bus that the test can hold at a chosen data block, as a slow link would.
class GatedBus : public RecordingDriveBus {
public:
    // Runs on the worker's thread during a download. After the base class has recorded the write,
    // the four bytes of a data block are added to 0x1FFF:6: a value of 0x04030201 adds 1 + 2 + 3 +
    // 4 = 10, and a missing sum counts as 0.
    int writeObject(int h, int drive, Uint16 index, Uint8 sub, ValueType type, Uint32 value,
                    Uint32* abort, int delay) override
    {
        std::unique_lock lock(m_mutex);
        // The order of the tests matters: the counter moves only for data writes, so the key and
        // command writes to 0x1FFF don't shift the block numbers.
        if (index == 0x1FFF && sub == 5 && ++m_blocks == holdAtBlock) {
            m_held = true;
            m_changed.notify_all();
            // The wait gives up the mutex, so release() and blocks() can run meanwhile. The held
            // block isn't dropped: it goes on to the base class once released.
            m_changed.wait(lock, [this] { return m_released; });
        }
        const int r =
            RecordingDriveBus::writeObject(h, drive, index, sub, type, value, abort, delay);
        // The drive's sum of what it received.
        if (index == 0x1FFF && sub == 5)
            for (int i = 0; i < 4; ++i)
                setValue(0x1FFF, 6,
                         this->value(0x1FFF, 6).value_or(0) + ((value >> (8 * i)) & 0xFF));
        return r;
    }
    // Returns false after five seconds if the chosen block never came, so a broken download fails
    // the test instead of hanging it.
    bool waitUntilHeld()
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::seconds(5), [this] { return m_held; });
    }
    // The flag stays set: a release that comes before the hold lets the chosen block through
    // without stopping.
    void release()
    {
        std::lock_guard lock(m_mutex);
        m_released = true;
        m_changed.notify_all();
    }
    int blocks()
    {
        std::lock_guard lock(m_mutex);
        return m_blocks;
    }
    // Counted from 1. The counter is raised before it is compared, so the default 0 never matches
    // and nothing is held. Set it before the download starts, since the worker reads it.
    int holdAtBlock = 0;

private:
    // Guards the block counter and both flags, which the worker and the test thread share.
    std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_blocks = 0;
    bool m_held = false;
    bool m_released = false;
};

// Hooks the fakes into the program's global access points for one test and unhooks them
// afterwards. The wizard gets plain pointers to the session and the drive, so both have to outlive
// it.
class FirmwareWizardTest : public ::testing::Test {
protected:
    // The wizard keeps the drive's identity and the reconnect request in this session.
    DriveSession ownSession;
    DriveSession& session() { return ownSession; }
    void SetUp() override
    {
        // Timers then run only when a test fires them, so the moment the drive is read is under
        // the test's control.
        fw::TimerHost::SetManualTimers(true);
        fw::setPrompter(&prompter);
        session().AttachDrives(0, drivemodel::kLinkKvaserCan, {});
        session().setReconnectAfterUpdate(false);
        setCommLibrary(&lib);
        lib.nodes.push_back({});
        drivemodel::setDriveBus(&bus);
        // The lambda holds this fixture's address, which is why TearDown has to replace it before
        // the fixture goes.
        drivemodel::setAppConnectionHandleProvider([this] { return session().handle(); });
        // The identity the wizard reads: 0x1018 holds vendor, product, revision and serial number,
        // and the three texts below are the device name, hardware version and software version.
        // The images in the tests are compared with these values.
        bus.setValue(0x1018, 1, 165);
        bus.setValue(0x1018, 2, kProduct);
        bus.setValue(0x1018, 3, 20200101);
        bus.setValue(0x1018, 4, 77);
        bus.setText(0x1008, 0, "NS-Drive");
        bus.setText(0x1009, 0, "1.00");
        bus.setText(0x100A, 0, "0.2071");
        // The last argument is the error callback. It is null here; the test of the callback
        // builds its own drive with one.
        drive = CServoDriveV2::create(0, 0, kProduct, 0.2071f, 1, 0, nullptr);
        ASSERT_NE(drive, nullptr);
        DownloadTiming timing;
        // The download's pauses return at once, so retries such as the ten heartbeat probes cost
        // no real time.
        timing.sleep = [](int) {};
        setFirmwareDownloadTiming(timing);
    }
    void TearDown() override
    {
        // A test that ended early at a failed ASSERT may have left the worker held in a block.
        // Without this release the worker could never finish, and the wizard could not wait for
        // its end.
        bus.release();
        // The wizard goes before the drive, because its context points to the drive object.
        wizard.reset();
        drive.reset();
        setFirmwareDownloadTiming({});
        drivemodel::setDriveBus(nullptr);
        drivemodel::setAppConnectionHandleProvider({});
        setCommLibrary(nullptr);
        fw::setPrompter(nullptr);
        fw::TimerHost::SetManualTimers(false);
        // Checked last, when the wizard is gone: an answer that was queued but never asked for
        // fails the test.
        EXPECT_TRUE(prompter.allAnswered());
    }

    // Opens the wizard and lets its timer read the drive.
    void open()
    {
        FirmwareUpdateContext context;
        context.session = &ownSession;
        context.drive = drive.get();
        context.commHandle = session().handle();
        // Index 2 on a CAN link stands for 250000 bit/s, the text the download page is expected to
        // show.
        context.linkSpeed = FirmwareLinkSpeed(drivemodel::kLinkKvaserCan, 2, 0);
        // In tests that loop, this also destroys the wizard of the round before.
        wizard = std::make_unique<CUpdateDlg>(nullptr, context);
        wizard->show();
        ASSERT_TRUE(wizard->IsTimerSet(IDT_READ_TARGET));
        EXPECT_EQ(wizard->TimerInterval(IDT_READ_TARGET), 100);
        // Reads the identity within this call. The check after it shows that the timer fires once
        // and is not left running.
        wizard->FireTimer(IDT_READ_TARGET);
        EXPECT_FALSE(wizard->IsTimerSet(IDT_READ_TARGET));
    }
    // Writes an image file and chooses it through the browse button.
    void choose(const std::string& records, std::size_t size = 64, const char* message = nullptr)
    {
        // Eight filler bytes, the marker, then the records. The length 10 is given so that the
        // marker's closing zero byte, which a plain C string would lose, goes into the file.
        std::string bytes = std::string(8, '\x11') + std::string("!$MAGIC$!\0", 10) + records;
        // Pads up to the wanted size but never cuts records off: with kMatching the content is 8 +
        // 10 + 48 = 66 bytes, so the default of 64 leaves it as it is.
        bytes.resize(std::max(bytes.size(), size), '\x22');
        path = testenv::tempRoot() + "/image.bin";
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes.data(), static_cast<qint64>(bytes.size()));
        f.close();
        // Queued before the click, as the file prompt is answered while click() is still running.
        // The same holds for the message below.
        prompter.expectOpenFile(path);
        if (message)
            prompter.expectMessage(message, fw::IDOK);
        wizard->filePage()->findChild<QPushButton*>("4006")->click();
    }
    // Lets the worker's queued calls arrive until the wizard closed.
    bool runUntilClosed()
    {
        // The deadline turns a wizard that never closes into a false result. The loop has to
        // process events, or the worker's queued calls would never be delivered.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!wizard->closed() && std::chrono::steady_clock::now() < deadline) {
            QCoreApplication::processEvents();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return wizard->closed();
    }
    // The values written to 0x1FFF:2, in order. The first belongs to the erase, 1 and 2 both come
    // before the data, and 255 follows only after a complete transfer, so {1, 2} means that the
    // download stopped on the way. Call it when the worker has ended, since the record is read
    // without a lock of its own.
    std::vector<uint32_t> commands() const
    {
        std::vector<uint32_t> out;
        for (const auto& a : bus.accesses())
            if (a.kind == AccessKind::Write && a.index == 0x1FFF && a.subIndex == 2)
                out.push_back(a.value);
        return out;
    }

    // A prompt that no test announced ends up in this handler and fails the test.
    fw::ScriptedPrompter prompter{[](const QString& m) { ADD_FAILURE() << m.toStdString(); }};
    apptest::FakeCommLibrary lib;
    GatedBus bus;
    // Declared after the bus and before the wizard: members are destroyed in reverse order, so the
    // wizard would go first and the bus last even without TearDown.
    std::unique_ptr<CDeviceManager> drive;
    std::unique_ptr<CUpdateDlg> wizard;
    QString path;
};

// The zero bytes are appended as characters because a literal would end at the first one.
// 268435457 is 0x10000001, the drive's own product number. Only the software version differs from
// the drive's 0.2071, so the image matches without being identical.
const std::string kMatching = std::string("NAME:NS-Drive") + '\0' + "PID:268435457" + '\0'
                              + "HWV:1.00" + '\0' + "SWV:0.2075" + '\0';

} // namespace

TEST_F(FirmwareWizardTest, MatchingImageDownloadsOnTheFirstPressAndAsksForTheReconnect)
{
    open();
    EXPECT_EQ(wizard->filePage()->field(4018)->text(), "NS-Drive");
    EXPECT_EQ(wizard->filePage()->field(4001)->text(), "0x10000001");
    // The vendor number 165 is shown in decimal, filled up to eight digits, unlike the product
    // number in hexadecimal.
    EXPECT_EQ(wizard->filePage()->field(4000)->text(), "00000165");
    EXPECT_EQ(session().firmwareTarget().deviceName.value(), "NS-Drive");
    EXPECT_EQ(session().firmwareTarget().revision.value(), 20200101u);
    choose(kMatching);
    EXPECT_EQ(wizard->filePage()->field(4010)->text(), "0.2075");
    EXPECT_EQ(wizard->filePage()->field(4008)->text(), "0x10000001");
    EXPECT_TRUE(wizard->previousButton()->isVisibleTo(wizard.get()));

    prompter.expectMessage("OK: Firmware download and application restart completed.", fw::IDOK);
    wizard->mainButton()->click();
    // From here on Cancel is the only button that acts on the running download.
    EXPECT_FALSE(wizard->mainButton()->isVisibleTo(wizard.get()));
    EXPECT_TRUE(wizard->cancelButton()->isEnabled());
    EXPECT_EQ(wizard->downloadPage()->field(4026)->text(), "250000");
    EXPECT_EQ(wizard->downloadPage()->field(4005)->text(), "image.bin");
    ASSERT_TRUE(runUntilClosed());
    EXPECT_FALSE(wizard->workerRunning());
    EXPECT_EQ(commands(), (std::vector<uint32_t>{1, 2, 255}));
    // One probe is enough when the restarted drive answers at once; the test without an answer
    // counts ten.
    EXPECT_EQ(lib.heartbeatProbes.size(), 1u);
    EXPECT_TRUE(session().reconnectAfterUpdate());
    EXPECT_EQ(prompter.seen().back().flags, fw::MB_OK | fw::MB_ICONINFORMATION);
    // Behind the message, the page shows the update done, not a new start.
    EXPECT_EQ(wizard->downloadPage()->statusLine()->text(),
              "OK: Firmware download and application restart completed.");
    EXPECT_EQ(wizard->downloadPage()->progressBar()->value(), 100);
}

TEST_F(FirmwareWizardTest, MismatchNeedsTheQuestionThePasswordAndASecondPress)
{
    struct Case {
        int answer;
        const char* password; // null: the prompt is cancelled
        bool downloads;
    };
    // The refused and the accepted password differ only in the last digit. The case that downloads
    // has to stay last: the bus keeps its record between rounds, so a later round would find
    // commands already written.
    const Case cases[] = {
        {fw::IDNO, nullptr, false},
        {fw::IDYES, nullptr, false},
        {fw::IDYES, "5082618", false},
        {fw::IDYES, "5082619", true},
    };
    for (const Case& c : cases) {
        open();
        // The product number agrees with the drive's, but the name does not, so the wizard has to
        // ask.
        choose(std::string("NAME:Other drive") + '\0' + "PID:268435457" + '\0');
        prompter.expectMessage("Binary file does not match with the current controller.\n\rDo you "
                               "want to continue?",
                               c.answer);
        // The password is asked for only after Yes; after No a queued dialog would stay unanswered
        // and fail TearDown.
        if (c.answer == fw::IDYES)
            prompter.expectDialog("CPasswordDlg",
                                  c.password ? QDialog::Accepted : QDialog::Rejected,
                                  [&c](QDialog& d) {
                                      // The cast relies on the class name given to expectDialog
                                      // above.
                                      auto& p = static_cast<CPasswordDlg&>(d);
                                      EXPECT_EQ(p.passwordEdit()->echoMode(), QLineEdit::Password);
                                      if (c.password) {
                                          p.passwordEdit()->setText(c.password);
                                          p.OnOK();
                                      }
                                  });
        // A wrong password still ends the dialog as accepted; the refusal shows as this message.
        if (c.password && !c.downloads)
            prompter.expectMessage("The password is incorrect.\n\r", fw::IDOK);
        wizard->mainButton()->click();
        // State 3 is reached with the download page showing, state 2 means the wizard stayed on
        // the file page. Even with the right password the first press writes no command; the
        // second press below starts the download.
        EXPECT_EQ(wizard->state(), c.downloads ? 3 : 2);
        EXPECT_FALSE(wizard->workerRunning());
        EXPECT_TRUE(commands().empty());
        if (!c.downloads)
            continue;
        EXPECT_TRUE(wizard->downloadPage()->isVisibleTo(wizard.get()));
        prompter.expectMessage("OK: Firmware download", fw::IDOK);
        wizard->mainButton()->click();
        ASSERT_TRUE(runUntilClosed());
        EXPECT_EQ(commands(), (std::vector<uint32_t>{1, 2, 255}));
    }
}

TEST_F(FirmwareWizardTest, IdentityEqualToTheDriveIsReportedAndUnreadableImagesRefused)
{
    open();
    // Serial number and revision differ: still the same firmware.
    choose(std::string("NAME:NS-Drive") + '\0' + "PID:268435457" + '\0' + "HWV:1.00" + '\0'
               + "SWV:0.2071" + '\0' + "SRN:5" + '\0' + "REV:9" + '\0',
           64, "Firmware identically");
    EXPECT_EQ(prompter.seen().back().flags, fw::MB_OK | fw::MB_ICONINFORMATION);

    // Too large: refused when chosen, before it is read; the fields are cleared.
    choose(kMatching, 0x40001, "File size exceed the Flash memory size");
    // 0x40001 bytes is 262145, one more than 256 KiB.
    EXPECT_TRUE(wizard->filePage()->field(4008)->text().isEmpty());
    EXPECT_TRUE(wizard->filePage()->image().empty());
    prompter.expectMessage("Binary file does not exist or does not have correct informations.",
                           fw::IDOK);
    // With no image loaded, the press only brings up the message and the wizard stays where it is.
    wizard->mainButton()->click();
    EXPECT_EQ(wizard->state(), 2);
    EXPECT_TRUE(wizard->restartButton()->isVisibleTo(wizard.get()));
    // Shows that the bus did record the reading of the identity, so the empty command list below
    // means something.
    EXPECT_TRUE(bus.accesses().size() > 0);
    EXPECT_TRUE(commands().empty());
}

TEST_F(FirmwareWizardTest, NoAnswerAfterTheStartStillAsksForTheReconnect)
{
    // The new program runs on a drive object built for the old one: the frame connects anew.
    lib.heartbeatAnswer = [](int) { return -5; };
    open();
    choose(kMatching);
    prompter.expectMessage("FAIL: Firmware update failed", fw::IDOK);
    wizard->mainButton()->click();
    ASSERT_TRUE(runUntilClosed());
    // The worker gives up after ten probes without an answer. By then 255 has been written, so the
    // new program may be running and the reconnect is still requested.
    EXPECT_EQ(lib.heartbeatProbes.size(), 10u);
    EXPECT_EQ(commands(), (std::vector<uint32_t>{1, 2, 255}));
    EXPECT_TRUE(session().reconnectAfterUpdate());
    EXPECT_EQ(prompter.seen().back().flags, fw::MB_OK | fw::MB_ICONERROR);
}

TEST_F(FirmwareWizardTest, CloseBoxInATransferJoinsTheWorkerFirst)
{
    // Set before the press that starts the worker. With 4000 bytes in blocks of four there are
    // 1000 blocks, so the third is far from the end.
    bus.holdAtBlock = 3;
    open();
    choose(kMatching, 4000);
    wizard->mainButton()->click();
    ASSERT_TRUE(bus.waitUntilHeld());
    // The close box asks the worker to stop; the wizard stays open while the block is in flight.
    wizard->close();
    // Gives a wizard that closes too early the chance to do so, otherwise the next check would
    // prove little.
    QCoreApplication::processEvents();
    EXPECT_FALSE(wizard->closed());
    EXPECT_TRUE(wizard->workerRunning());
    bus.release();
    ASSERT_TRUE(runUntilClosed());
    EXPECT_FALSE(wizard->workerRunning());
    // The block in flight was completed and no fourth one was started.
    EXPECT_EQ(bus.blocks(), 3);
    EXPECT_EQ(commands(), (std::vector<uint32_t>{1, 2}));
    EXPECT_FALSE(session().reconnectAfterUpdate());
    EXPECT_TRUE(lib.heartbeatProbes.empty());
}

// Cancel in the data phase closes the wizard without a message, after the drive's download area
// was erased and partly written: the log says so and how far the download got.
TEST_F(FirmwareWizardTest, ACancelInTheTransferLogsHowFarTheDownloadGot)
{
    // Both kinds of line go into one list, so the comparison of the joined text also fails on any
    // extra line.
    struct Lines : SessionLog {
        void AddAbortLine(uint32_t, const QString& text) override { lines << text; }
        void AddMessageLine(const QString& text) override { lines << text; }
        QStringList lines;
    } log;
    session().setLog(&log);
    bus.holdAtBlock = 3;
    open();
    choose(kMatching, 4000);
    QTest::mouseClick(wizard->mainButton(), Qt::LeftButton);
    ASSERT_TRUE(bus.waitUntilHeld());
    QTest::mouseClick(wizard->cancelButton(), Qt::LeftButton);
    bus.release();
    ASSERT_TRUE(runUntilClosed());
    // The log is a local object, so the session has to let go of it before the test returns.
    session().setLog(nullptr);
    // Blocks 1 and 2 went out before the cancel, block 3 was under way.
    EXPECT_EQ(bus.blocks(), 3);
    EXPECT_EQ(commands(), (std::vector<uint32_t>{1, 2}));
    // Three blocks of four bytes make the 12: the held block counts, because it was completed
    // after the release.
    EXPECT_EQ(log.lines.join('\n').toStdString(),
              "Firmware download cancelled: the drive's download area was erased and 12 of 4000 "
              "bytes were written.");
}

TEST_F(FirmwareWizardTest, PreparationFailureLeavesOnlyCancel)
{
    // The first write to 0x1FFF:2 is the erase, so the download fails before any data is sent.
    bus.fail(AccessKind::Write, 0x1FFF, 2, -1000, 0x08000022);
    open();
    choose(kMatching);
    prompter.expectMessage("FAIL: Erase firmware download FLASH area failed", fw::IDOK);
    wizard->mainButton()->click();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // Waits for the worker and not for the wizard, which stays open after this failure.
    while (wizard->workerRunning() && std::chrono::steady_clock::now() < deadline) {
        QCoreApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // The worker's last queued call may arrive after the thread is seen to have ended.
    QCoreApplication::processEvents();
    EXPECT_FALSE(wizard->workerRunning());
    EXPECT_FALSE(wizard->closed());
    EXPECT_FALSE(wizard->mainButton()->isVisibleTo(wizard.get()));
    wizard->cancelButton()->click();
    EXPECT_TRUE(wizard->closed());
    EXPECT_FALSE(session().reconnectAfterUpdate());
}

// The worker reaches the drive by handle and node: a data block nobody answered is reported
// through the drive's error callback under the object's name, and the drive object, which
// belongs to the user-interface thread, is left alone.
TEST_F(FirmwareWizardTest, AFailedBlockIsReportedThroughTheCallbackWithoutTouchingTheDriveObject)
{
    // Replaced before open(), which hands the drive's address to the wizard.
    drive = CServoDriveV2::create(0, 0, kProduct, 0.2071f, 1, 0, drivemodel::testing::recordError);
    ASSERT_NE(drive, nullptr);
    bus.fail(AccessKind::Write, 0x1FFF, 5, drivemodel::kResultNoAnswer);
    // The list is shared by the whole program and may hold errors of earlier tests.
    drivemodel::testing::recordedErrors().clear();
    open();
    choose(kMatching);
    prompter.expectMessage("FAIL: Firmware download failed", fw::IDOK);
    wizard->mainButton()->click();
    ASSERT_TRUE(runUntilClosed());
    const auto& errors = drivemodel::testing::recordedErrors();
    // Exactly one error: the download ends at the first failed block instead of trying the rest.
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].result, drivemodel::kResultNoAnswer);
    EXPECT_EQ(errors[0].index, 0x1FFF);
    EXPECT_EQ(errors[0].subIndex, 5);
    EXPECT_EQ(errors[0].name, "firmware data");
    // The drive object's own count of unanswered transfers has not moved, so the failed write did
    // not pass through it.
    EXPECT_EQ(drive->UnansweredTransfers(), 0u);
    EXPECT_EQ(commands(), (std::vector<uint32_t>{1, 2}));
}

// The worker's transfers bypass the session's drive objects, so the wizard tells the session of a
// download that ended at a transfer nobody answered; a refusal, an erase that outlasted its wait
// and a Cancel mark nothing.
TEST_F(FirmwareWizardTest, OnlyADownloadEndedBySilenceMarksTheLinkLost)
{
    struct Case {
        const char* name;
        uint8_t sub; // of 0x1FFF: 1 key, 2 command (the erase first), 5 data
        int result;
        uint32_t abortCode;
        const char* message;
        bool lost;
    };
    // A refusal with an abort code is still an answer, so the link is alive. Silence counts as a
    // lost link for the key and the data, but not for the erase, which may just take longer than
    // its wait.
    const Case cases[] = {
        {"a data block nobody answered", 5, drivemodel::kResultNoAnswer, 0,
         "FAIL: Firmware download failed", true},
        {"a refused data block", 5, -1000, 0x08000022, "FAIL: Firmware download failed", false},
        {"a key nobody answered", 1, drivemodel::kResultNoAnswer, 0, "FAIL: Firmware Download Key",
         true},
        {"an erase that outlasted its wait", 2, drivemodel::kResultNoAnswer, 0,
         "FAIL: Erase firmware download FLASH area failed", false},
    };
    for (const Case& c : cases) {
        session().AttachDrives(0, drivemodel::kLinkKvaserCan, {}); // a new connection
        ASSERT_FALSE(session().linkLost());
        // Removes the failure of the round before, which could otherwise stop this download at an
        // earlier step.
        bus.clearFailures();
        bus.fail(AccessKind::Write, 0x1FFF, c.sub, c.result, c.abortCode);
        open();
        choose(kMatching);
        prompter.expectMessage(c.message, fw::IDOK);
        wizard->mainButton()->click();
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        // Some of these failures close the wizard and others leave it open, so the end of the
        // worker is the one event common to all rounds.
        while (wizard->workerRunning() && std::chrono::steady_clock::now() < deadline)
            QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        ASSERT_FALSE(wizard->workerRunning()) << c.name;
        EXPECT_EQ(session().linkLost(), c.lost) << c.name;
        if (!wizard->closed())
            wizard->cancelButton()->click();
        EXPECT_TRUE(wizard->closed()) << c.name;
        // Checked again because closing the wizard must neither set nor clear the mark.
        EXPECT_EQ(session().linkLost(), c.lost) << c.name;
    }
}

// A serial link takes the third argument as its baud rate, while a CAN link uses the second as an
// index into bit rates: 0 gives 1000000 and 7 gives 10000. For TCP or an unknown link the text is
// empty, even when a baud rate is passed.
TEST(FirmwareLinkSpeed, BaudRateBitRateOrNothing)
{
    EXPECT_EQ(FirmwareLinkSpeed(drivemodel::kLinkSerial, 0, 115200), "115200");
    EXPECT_EQ(FirmwareLinkSpeed(drivemodel::kLinkKvaserCan, 0, 0), "1000000");
    EXPECT_EQ(FirmwareLinkSpeed(drivemodel::kLinkPeakCan, 7, 0), "10000");
    EXPECT_EQ(FirmwareLinkSpeed(drivemodel::kLinkTcp, 0, 921600), "");
    EXPECT_EQ(FirmwareLinkSpeed(std::nullopt, 0, 921600), "");
}
