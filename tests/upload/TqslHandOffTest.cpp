// The hand-off of an upload file to TQSL, with a stand-in for the outcomes the real TQSL does
// not give at will: every exit status, a crash, a hang, a flood of output, signed files that
// are damaged or do not hold every QSO. Whatever TQSL says, the signed file decides what is
// marked, and nothing is offered that this run did not sign.

#include "upload/HandOffToTqsl.h"
#include "upload/TqslRun.h"
#include "upload/UploadRun.h"

#include "support/Fakes.h"
#include "support/SignedFiles.h"
#include "support/StandInTqsl.h"
#include "support/TempDir.h"
#include "support/UploadLogFixture.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>

namespace {

QString S(const char* text) { return QString::fromLatin1(text); }

std::map<std::string, std::string> qso(const std::string& call, const std::string& time = "142530")
{
    return {{"QSO-CALL", call},      {"QSO-DATE", "20190315"}, {"QSO-TIME", time},       {"QSO-OPRCALL", "K1ABC"},
            {"QSO-BAND", "6"},       {"QSO-MODE", "2"},        {"QSO-QSLS", "0"},        {"QSO-PREFIX", "DL"},
            {"QSO-FREQ", "14025.5"}, {"QSO-CONFIRM", "0"}};
}

const char* const kPage = "https://lotw.arrl.org/lotwuser/upload?login=K1ABC&password=se%26cret";

class TqslHandOffTest : public ::testing::Test
{
protected:
    TqslHandOffTest() : log(dir.file(S("log.sqlite"))), ref(dir.file(S("refdata.sqlite")))
    {
        CreateQsoTable(log);
        InsertQso(log, qso("DL1ABC"));
        InsertQso(log, qso("DL2ABC"));
        CreatePrefixTable(ref, {{"DL", "230"}});
        options.sourceMdbPath = dir.file(S("log.sqlite"));
        options.refdataMdbPath = dir.file(S("refdata.sqlite"));
        options.uploadAdifPath = dir.file(S("My Logs LoTWUpload.adi"));
        options.errorFilePath = dir.file(S("errors.txt"));
        options.stations[0] = {S("K1ABC"), S("Home")};
        options.stations[1] = {S("W1XYZ"), S("Field \"Day\" site")};
        options.stations[2] = {S("k1abc"), S("Lower")};
        options.stations[3] = {S("K1ABC"), S("Portable one")};
        choices.SigningCall = S("K1ABC");
        choices.CurrentLoginCall = S("K1ABC");
        choices.CurrentPassword = S("se%26cret");
    }

    void useStandIn(const StandInTqsl& standIn) { options.tqslExePath = script = standIn.write(tools.path()); }
    bool upload()
    {
        UploadRun run(options, choices, monitor, desktop);
        run.setStationFile(stationFile);
        run.setSignAgain(signAgain);
        run.setTqslTimeLimit(timeLimit);
        const bool ok = run.run();
        marked = run.markedCount();
        return ok;
    }
    QStringList qsls() { return log.column("QSO-TAB", "QSO-QSLS"); }
    QString signedPath() const { return dir.file(S("My Logs LoTWUpload.tq8")); }
    QString message() const { return monitor.messages.value(0); }

    TestDir dir;
    TestDir tools;
    SqliteFile log;
    SqliteFile ref;
    Options options;
    Choices choices;
    FakeDesktop desktop;
    RecordingMonitor monitor;
    QString script;
    QString stationFile;
    bool signAgain = false;
    int timeLimit = 0;
    long marked = -1;
};

TEST(HandOffPaths, AddressTakesLoginAndPasswordAsTheyStand)
{
    Choices choices;
    choices.CurrentLoginCall = S("K1ABC&x=1");
    choices.CurrentPassword = S("a%2Bb?c");
    EXPECT_EQ(UploadPageAddress(choices), S("https://lotw.arrl.org/lotwuser/upload?login=K1ABC&x=1&password=a%2Bb?c"));
}

// TQSL writes its signed file beside the upload file, with the extension tq8 for the upload
// file's own.
TEST(HandOffPaths, TheSignedFileLiesBesideTheUploadFile)
{
    const std::pair<const char*, const char*> cases[] = {
        {"/data/LoTWUpload.adi", "/data/LoTWUpload.tq8"},
        {"/data/My Logs/up.load.adif", "/data/My Logs/up.load.tq8"},
        {"/data/upload", "/data/upload.tq8"},
        {"LoTWUpload.adi", "LoTWUpload.tq8"},
    };
    for (const auto& [adif, tq8] : cases)
        EXPECT_EQ(SignedFilePath(S(adif)), S(tq8)) << adif;
}

TEST(HandOffPaths, TqslsArguments)
{
    TqslSigning signing;
    signing.location = S("Home QTH");
    signing.adifPath = S("/d/up.adi");
    EXPECT_EQ(TqslRun::arguments(signing),
              (QStringList{S("-l"), S("Home QTH"), S("-d"), S("/d/up.adi"), S("-x"), S("-a"), S("compliant")}));
    signing.signAgain = true;
    signing.passphrase = S("se cret");
    EXPECT_EQ(TqslRun::arguments(signing), (QStringList{S("-l"), S("Home QTH"), S("-d"), S("/d/up.adi"), S("-x"), S("-a"),
                                                        S("all"), S("-p"), S("se cret")}));
}

// Every exit status TQSL documents, a crash and an unknown status, without a signed file or
// with the empty one TQSL may leave behind: nothing is marked, nothing is offered, the signed
// file of an earlier run is back in place, the step that failed has the red arrow, and the
// message gives TQSL's status, what it means and what became of the QSOs.
TEST_F(TqslHandOffTest, EveryTqslOutcomeWithoutASignedFile)
{
    struct Case { int status; Step redStep; };
    constexpr Step sign = Step::SignAdif, tq8 = Step::MakeTq8, send = Step::Upload;
    const Case cases[] = {
        {0, tq8},  {1, sign},  {2, send}, {3, send},  {4, sign},  {5, sign},  {6, sign},    {7, tq8},
        {8, sign}, {9, tq8},   {10, sign}, {11, send}, {12, sign}, {13, sign}, {255, sign}, {42, sign},
        {-1, sign}, // a crash
    };
    for (const Case& c : cases) {
        for (bool leavesEmptyFile : {false, true}) {
            SCOPED_TRACE(std::to_string(c.status) + (leavesEmptyFile ? " with an empty signed file" : ""));
            dir.write(S("My Logs LoTWUpload.tq8"), "signed by an earlier run");
            StandInTqsl standIn;
            standIn.exitCode = c.status;
            standIn.lines = {S("Signing using Callsign K1ABC, DXCC Entity UNITED STATES OF AMERICA"),
                             S("What happened")};
            if (c.status < 0)
                standIn.ending = StandInTqsl::Ending::KillItself;
            if (leavesEmptyFile)
                standIn.signedFile = QByteArray();
            useStandIn(standIn);
            monitor = RecordingMonitor();
            desktop = FakeDesktop();

            EXPECT_FALSE(upload());
            EXPECT_EQ(qsls(), (QStringList{S("0"), S("0")}));
            EXPECT_EQ(marked, 0);
            EXPECT_TRUE(desktop.events.isEmpty()) << desktop.events.join(S(" ")).toStdString();
            EXPECT_EQ(dir.read(S("My Logs LoTWUpload.tq8")), QByteArray("signed by an earlier run"));
            EXPECT_FALSE(dir.exists(S("My Logs LoTWUpload.tq8.previous")));
            EXPECT_EQ(monitor.icons[c.redStep], StepIcon::RedArrow);
            EXPECT_NE(monitor.icons[Step::Clipboard], StepIcon::Tick);
            EXPECT_NE(monitor.icons[Step::Upload], StepIcon::Tick);
            ASSERT_EQ(monitor.messages.size(), 1);
            if (c.status == 0 || c.status == 9) {
                EXPECT_TRUE(message().startsWith(
                    S("TQSL ended with status %1, but its signed file %2 can't be used: ").arg(c.status).arg(signedPath())))
                    << message().toStdString();
            } else if (c.status < 0) {
                EXPECT_TRUE(message().startsWith(S("TQSL did not sign the upload file: TQSL crashed or was killed")))
                    << message().toStdString();
            } else {
                EXPECT_TRUE(message().startsWith(S("TQSL did not sign the upload file: %1 (TQSL status %2).")
                                                     .arg(TqslStatusText(c.status))
                                                     .arg(c.status)))
                    << message().toStdString();
                EXPECT_TRUE(monitor.upload.contains(S("TQSL ended with status %1: %2").arg(c.status).arg(TqslStatusText(c.status))));
            }
            EXPECT_TRUE(message().contains(S("TQSL: What happened"))) << message().toStdString();
            EXPECT_TRUE(message().contains(S("No QSO was marked as sent: the 2 QSOs of this run stay due")))
                << message().toStdString();
        }
    }
}

// TQSL says it signed, but the signed file can't be trusted: nothing is marked or offered.
TEST_F(TqslHandOffTest, ASignedFileThatCannotBeTrustedMarksNothing)
{
    const QByteArray good = Gzipped(SignedFileText({{"DL1ABC"}, {"DL2ABC"}}));
    const std::pair<const char*, QByteArray> cases[] = {
        {"not gzip", SignedFileText({{"DL1ABC"}, {"DL2ABC"}})},
        {"cut short", good.left(good.size() / 2)},
        {"a QSO not in the file", Gzipped(SignedFileText({{"DL1ABC"}, {"DL2ABC"}, {"W9ZZZ"}}))},
    };
    for (const auto& [name, bytes] : cases) {
        SCOPED_TRACE(name);
        StandInTqsl standIn;
        standIn.signedFile = bytes;
        useStandIn(standIn);
        monitor = RecordingMonitor();
        EXPECT_FALSE(upload());
        EXPECT_EQ(qsls(), (QStringList{S("0"), S("0")}));
        EXPECT_TRUE(desktop.events.isEmpty());
        EXPECT_FALSE(dir.exists(S("My Logs LoTWUpload.tq8"))); // what TQSL left is gone
        EXPECT_TRUE(message().contains(S("can't be used"))) << message().toStdString();
    }
}

// Status 0 with a signed file that lacks a QSO of the upload file is treated as status 9 is:
// the QSO stays due with a line naming it.
TEST_F(TqslHandOffTest, AQsoTheSignedFileLacksStaysDueWhateverTheStatus)
{
    for (int status : {0, 9}) {
        SCOPED_TRACE(status);
        log.exec("UPDATE [QSO-TAB] SET [QSO-QSLS] = '0'");
        StandInTqsl standIn;
        standIn.exitCode = status;
        standIn.signedFile = Gzipped(SignedFileText({{"DL2ABC"}}));
        useStandIn(standIn);
        monitor = RecordingMonitor();
        desktop = FakeDesktop();
        EXPECT_TRUE(upload());
        EXPECT_EQ(qsls(), (QStringList{S("0"), S("2")}));
        EXPECT_EQ(marked, 1);
        EXPECT_TRUE(monitor.upload.contains(
            S("Warning: not signed by TQSL, stays due: DL1ABC 20190315 142530 20M CW: TQSL gave no reason")))
            << monitor.upload.filter(S("Warning")).join(S("\n")).toStdString();
        EXPECT_EQ(desktop.clipboard, signedPath());
        ASSERT_EQ(monitor.messages.size(), 1);
        EXPECT_TRUE(message().startsWith(S("TQSL signed 1 of the 2 QSOs of the upload file; 1 are marked as sent.")))
            << message().toStdString();
    }
}

// TQSL's reason for a QSO it left out reaches that QSO's line; QSOs it signed before bring the
// question whether to sign them again (answered No here: they stay due, and the message says
// how to have them signed).
TEST_F(TqslHandOffTest, TqslsReasonsNameTheirQsos)
{
    StandInTqsl standIn;
    standIn.exitCode = 9;
    // The second record's lines are 23 to 39 of the upload file (its "<EOR>" is line 39).
    standIn.lines = {S("Already Uploaded QSO suppressed on line 39"), S("CALL: DL2ABC"), S("QSO_DATE: 20190315")};
    standIn.signedFile = Gzipped(SignedFileText({{"DL1ABC"}}));
    useStandIn(standIn);
    EXPECT_TRUE(upload());
    EXPECT_EQ(qsls(), (QStringList{S("2"), S("0")}));
    EXPECT_TRUE(monitor.upload.contains(
        S("Warning: not signed by TQSL, stays due: DL2ABC 20190315 142530 20M CW: Already Uploaded QSO suppressed")))
        << monitor.upload.join(S("\n")).toStdString();
    ASSERT_EQ(monitor.questions.size(), 1);
    EXPECT_TRUE(monitor.questions.at(0).startsWith(S("TQSL did not sign 1 QSOs of this upload because it signed them before")));
    EXPECT_TRUE(message().contains(S("Already Uploaded QSO suppressed: 1"))) << message().toStdString();
    EXPECT_TRUE(message().contains(S("upload --sign-again"))) << message().toStdString();
    // One run of TQSL: the operator did not ask for a second.
    EXPECT_EQ(monitor.upload.filter(S("Starting TQSL: ")).size(), 1);
}

// Answered Yes, TQSL signs the file again with "-a all", and its second signed file decides.
TEST_F(TqslHandOffTest, SigningAgainOnTheOperatorsWord)
{
    StandInTqsl standIn;
    standIn.exitCode = 8;
    standIn.lines = {S("Already Uploaded QSO suppressed on line 12"), S("Already Uploaded QSO suppressed on line 39")};
    // The same program signs both QSOs when it is started with "-a all".
    standIn.signedFileWhenSigningAll = Gzipped(SignedFileText({{"DL1ABC"}, {"DL2ABC"}}));
    useStandIn(standIn);
    monitor.answer = true;
    EXPECT_TRUE(upload()) << message().toStdString();
    EXPECT_EQ(qsls(), (QStringList{S("2"), S("2")}));
    EXPECT_EQ(monitor.questions.size(), 1);
    const QStringList starts = monitor.upload.filter(S("Starting TQSL: "));
    ASSERT_EQ(starts.size(), 2);
    EXPECT_TRUE(starts[0].endsWith(S("-x -a compliant")));
    EXPECT_TRUE(starts[1].endsWith(S("-x -a all")));
    EXPECT_EQ(desktop.clipboard, signedPath());

    // The batch command's way: sign again from the start, without a question.
    log.exec("UPDATE [QSO-TAB] SET [QSO-QSLS] = '0'");
    monitor = RecordingMonitor();
    signAgain = true;
    EXPECT_TRUE(upload());
    EXPECT_EQ(qsls(), (QStringList{S("2"), S("2")}));
    EXPECT_TRUE(monitor.questions.isEmpty());
    EXPECT_EQ(monitor.upload.filter(S("Starting TQSL: ")).size(), 1);
}

TEST_F(TqslHandOffTest, OneSlotSignsTheOthersWithTheCallAreSaid)
{
    StandInTqsl standIn;
    standIn.signedFile = Gzipped(SignedFileText({{"DL1ABC"}, {"DL2ABC"}}));
    useStandIn(standIn);
    EXPECT_TRUE(upload());
    const QStringList starts = monitor.upload.filter(S("Starting TQSL: "));
    ASSERT_EQ(starts.size(), 1);
    EXPECT_TRUE(starts[0].contains(S(" -l Home -d "))) << starts[0].toStdString();
    EXPECT_TRUE(monitor.upload.contains(S("The signing station in slot 4 has the same operator call; its location "
                                          "\"Portable one\" is not used (the QSOs are signed for the location \"Home\").")));
    EXPECT_EQ(desktop.urls, QStringList{S(kPage)});
}

TEST_F(TqslHandOffTest, NoSlotWithTheSigningCallSignsNothing)
{
    useStandIn(StandInTqsl{});
    choices.SigningCall = S("N0NE");
    log.exec("UPDATE [QSO-TAB] SET [QSO-OPRCALL] = 'N0NE'");
    EXPECT_FALSE(upload());
    EXPECT_FALSE(StandInTqsl::ran(script));
    EXPECT_EQ(qsls(), (QStringList{S("0"), S("0")}));
    EXPECT_EQ(monitor.icons[Step::SignAdif], StepIcon::RedArrow);
    EXPECT_TRUE(message().startsWith(S("No signing station has the operator call \"N0NE\""))) << message().toStdString();
}

TEST_F(TqslHandOffTest, NoBrowserPutsTheAddressOnTheClipboard)
{
    StandInTqsl standIn;
    standIn.signedFile = Gzipped(SignedFileText({{"DL1ABC"}, {"DL2ABC"}}));
    useStandIn(standIn);
    desktop.noBrowser = true;
    EXPECT_TRUE(upload());
    EXPECT_EQ(desktop.events, (QStringList{S("clip:") + signedPath(), S("url:") + S(kPage), S("clip:") + S(kPage)}));
    EXPECT_EQ(monitor.icons[Step::Clipboard], StepIcon::Tick);
    EXPECT_EQ(monitor.icons[Step::Upload], StepIcon::RedArrow);
    ASSERT_EQ(monitor.messages.size(), 1);
    EXPECT_FALSE(message().contains(S("se%26cret")));
    EXPECT_TRUE(message().contains(signedPath())) << message().toStdString();
}

TEST_F(TqslHandOffTest, ALocationTheStationFileDoesNotDefineIsNeverHandedToTqsl)
{
    useStandIn(StandInTqsl{});
    stationFile = dir.file(S("station_data"));
    dir.write(S("station_data"), "<StationDataFile>\n  <StationData name=\"Portable &amp; Field\">\n"
                                 "    <CALL>K1ABC</CALL>\n  </StationData>\n</StationDataFile>\n");
    EXPECT_FALSE(upload());
    EXPECT_FALSE(StandInTqsl::ran(script));
    EXPECT_TRUE(message().contains(S("the station location \"Home\" is not defined in TQSL"))) << message().toStdString();
    EXPECT_EQ(monitor.icons[Step::SignAdif], StepIcon::RedArrow);

    // TQSL ignores case and blanks around the name.
    options.stations[0].location = S(" portable & FIELD");
    StandInTqsl signing;
    signing.signedFile = Gzipped(SignedFileText({{"DL1ABC"}, {"DL2ABC"}}));
    useStandIn(signing);
    monitor = RecordingMonitor();
    EXPECT_TRUE(upload()) << message().toStdString();
    EXPECT_EQ(StandInTqsl::receivedArguments(script).value(1), S(" portable & FIELD"));
}

TEST_F(TqslHandOffTest, MissingOrBrokenTqsl)
{
    options.tqslExePath.clear();
    EXPECT_FALSE(upload());
    EXPECT_TRUE(message().startsWith(S("TQSL did not sign the upload file: TQSL is not installed"))) << message().toStdString();

    options.tqslExePath = dir.file(S("nowhere/tqsl"));
    monitor = RecordingMonitor();
    EXPECT_FALSE(upload());
    EXPECT_TRUE(message().contains(options.tqslExePath));

    dir.write(S("not-a-program"), "#!/bin/sh\nexit 0\n");
    QFile::setPermissions(dir.file(S("not-a-program")), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    options.tqslExePath = dir.file(S("not-a-program"));
    monitor = RecordingMonitor();
    EXPECT_FALSE(upload());
    EXPECT_TRUE(message().startsWith(S("TQSL did not sign the upload file: TQSL could not be started")))
        << message().toStdString();
    EXPECT_EQ(monitor.icons[Step::SignAdif], StepIcon::RedArrow);
    EXPECT_TRUE(desktop.urls.isEmpty());
    EXPECT_EQ(qsls(), (QStringList{S("0"), S("0")}));
}

// A TQSL that never ends: the window stays alive (the wait pumps), and the operator's Stop
// ends TQSL and the wait; with a time limit (the batch command) the limit does.
TEST_F(TqslHandOffTest, AHangingTqslIsEndedByStopOrTheTimeLimit)
{
    StandInTqsl standIn;
    standIn.ending = StandInTqsl::Ending::Hang;
    standIn.signedFile = QByteArray(); // TQSL's empty file, left when it is ended
    useStandIn(standIn);
    monitor.onPump = [this](int pumps) {
        if (pumps == 10)
            monitor.stopRequested = true;
    };
    QElapsedTimer clock;
    clock.start();
    EXPECT_FALSE(upload());
    EXPECT_LT(clock.elapsed(), 20000);
    EXPECT_EQ(monitor.upload.last(), S("Stopped by the operator"));
    EXPECT_FALSE(dir.exists(S("My Logs LoTWUpload.tq8")));

    monitor = RecordingMonitor();
    timeLimit = 1;
    clock.restart();
    EXPECT_FALSE(upload());
    EXPECT_LT(clock.elapsed(), 15000);
    EXPECT_TRUE(message().startsWith(S("TQSL did not sign the upload file: TQSL did not finish within 1 s and was ended")))
        << message().toStdString();
    EXPECT_EQ(qsls(), (QStringList{S("0"), S("0")}));
    EXPECT_FALSE(dir.exists(S("My Logs LoTWUpload.tq8")));
}

// TQSL waits for the passphrase of a protected key in its own window: the monitor says so.
TEST_F(TqslHandOffTest, TheMonitorSaysWhenTqslWaitsForThePassphrase)
{
    QDir(dir.path()).mkpath(S("tqsl/keys"));
    dir.write(S("tqsl/keys/K1ABC"), "<CALLSIGN:5>K1ABC<PRIVATE_KEY:40>-----BEGIN ENCRYPTED PRIVATE KEY-----\n<eor>\n");
    dir.write(S("tqsl/station_data"), "<StationDataFile>\n  <StationData name=\"Home\">\n    <CALL>K1ABC</CALL>\n"
                                      "  </StationData>\n</StationDataFile>\n");
    stationFile = dir.file(S("tqsl/station_data"));
    StandInTqsl standIn;
    standIn.lines = {S("Signing using Callsign K1ABC, DXCC Entity UNITED STATES OF AMERICA")};
    standIn.ending = StandInTqsl::Ending::Hang;
    useStandIn(standIn);
    monitor.onPump = [this](int) {
        if (!monitor.upload.filter(S("waiting for the passphrase")).isEmpty())
            monitor.stopRequested = true;
    };
    EXPECT_FALSE(upload());
    EXPECT_TRUE(monitor.upload.contains(S("TQSL is waiting for the passphrase of the callsign certificate of K1ABC in "
                                          "its own window: type it there (Stop ends the wait).")))
        << monitor.upload.join(S("\n")).toStdString();

    // Given a passphrase, TQSL gets it and the monitor does not show it.
    TqslSigning signing;
    signing.location = S("Home");
    signing.adifPath = options.uploadAdifPath;
    signing.passphrase = S("se cret");
    signing.keysFolder = dir.file(S("tqsl/keys"));
    StandInTqsl quick;
    quick.lines = standIn.lines;
    useStandIn(quick);
    monitor = RecordingMonitor();
    TqslRun(script, monitor).sign(signing);
    EXPECT_TRUE(monitor.upload.filter(S("passphrase")).isEmpty());
    EXPECT_TRUE(monitor.upload.filter(S("se cret")).isEmpty());
    EXPECT_TRUE(monitor.upload.contains(S("Starting TQSL: ") + script + S(" -l Home -d \"") + options.uploadAdifPath
                                        + S("\" -x -a compliant -p ********")));
    EXPECT_EQ(StandInTqsl::receivedArguments(script).mid(7), (QStringList{S("-p"), S("se cret")}));
}

TEST_F(TqslHandOffTest, MegabytesOfOutputAreCutAndCounted)
{
    StandInTqsl standIn;
    standIn.ending = StandInTqsl::Ending::Flood;
    useStandIn(standIn);
    EXPECT_FALSE(upload()); // it says it signed, but wrote no signed file
    const QStringList lines = monitor.upload.filter(S("TQSL: "));
    EXPECT_LE(lines.size(), TqslRun::kMaxEchoedLines + 3);
    for (const QString& line : lines)
        EXPECT_LE(line.size(), TqslRun::kMaxLineLength + 20);
    EXPECT_TRUE(lines.last().contains(S("more lines of TQSL's output are not shown"))) << lines.last().toStdString();
    EXPECT_TRUE(monitor.upload.contains(S("TQSL: Final Status: Success (0)")));
}

} // namespace
