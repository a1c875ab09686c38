/*
 * Drives the connection editor and the send dialog by clicking their buttons, then checks enabled
 * fields, message boxes and the stored settings. The fixture points the program and root folders
 * at a temporary folder, so what the editor saves lands in a kolvanto.ini there, which Key reads
 * back. An editor test sets the connection number n before Create, fills the fields through Fill
 * and presses OK through Press. The send dialog then reads the same settings and hands out a
 * target, from which the store client's arguments are built. Further tests cover the enable rules
 * of two send commands and the choice of file names.
 */
#include "transfer/ui/send_dialogs.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QLineEdit>
#include <cstring>
#include <filesystem>
#include <string>

#include "base/settings_file.h"
#include "dicom_services/dicom_store_send.h"
#include "document/tests/record_fixture.h"
#include "imaging/image.h"
#include "platform/clock.h"
#include "platform/message_box.h"
#include "platform/paths.h"
#include "platform/testsupport/test_support.h"
#include "platform/window_messages.h"
#include "shell/command_ids.h"
#include "shell/settings_startup.h"
#include "shell/shell_state.h"
#include "shell/start_word.h"
#include "transfer/send_image.h"
#include "transfer/send_store_client.h"
#include "transfer/send_target.h"

namespace {

using transfer::SendToTarget;
using transfer::ui::CAdjSendTo;
using transfer::ui::CSendTo;

class SendDialogsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The program folder is process-wide state, so the former one is kept here and put back by
        // TearDown.
        savedProgram = platform::ProgramFolder();
        platform::SetProgramFolder(folder.Path());
        shell::SetRootFolder(folder.Path());
        shell::OperatingMode = shell::kModeNormal;
        shell::ViewerMode = 0;
        platform::SetTimeScale(1000);  // the settings library's retries for a file not made yet
    }
    void TearDown() override {
        platform::SetTimeScale(0);
        platform::SetProgramFolder(savedProgram);
        shell::SetRootFolder("");
        // The test of the update handlers fills these titles, host and port; left in place they
        // would reach the next test.
        shell::RemoteNodes = {};
        shell::OperatingMode = shell::kModeNormal;
        shell::ViewerMode = 0;
    }
    // An absent key yields the marker and a key stored without a value yields "": the crosswise
    // test relies on this when it expects Pfad4 to be empty yet present.
    std::string Key(const char* key) const {
        char text[300];
        return kv::IniReadString("SendTo", key, "<missing>", text, sizeof text, (folder / "kolvanto.ini").c_str())
                   ? text
                   : "<missing>";
    }
    // A real click, so that radios change their check as a user's click does.
    static void Press(platform::ui::CDialog& d, int id) {
        auto* button = qobject_cast<QAbstractButton*>(d.GetDlgItem(id)->GetWidget());
        // A failed ASSERT leaves only this helper, so the calling test goes on without the click.
        ASSERT_NE(button, nullptr) << id;
        button->click();
    }
    static bool Enabled(platform::ui::CDialog& d, int id) { return d.GetDlgItem(id)->IsWindowEnabled(); }
    // A filled connection of the given transport in the editor of connection n.
    static void Fill(CAdjSendTo& d, int transportButton) {
        // The transport is clicked first, because that click decides which of the fields below are
        // enabled.
        Press(d, transportButton);
        d.SetDlgItemText(CAdjSendTo::IDC_NAME, "PACS");
        const struct {
            int id;
            const char* text;
        } texts[] = {{CAdjSendTo::IDC_PATH, "/in"},     {CAdjSendTo::IDC_USER, "u"},       {CAdjSendTo::IDC_PASSWORD, "p"},
                     {CAdjSendTo::IDC_HOST, "peer"},    {CAdjSendTo::IDC_PORT, "104"},     {CAdjSendTo::IDC_OWN_AE, "OWN"},
                     {CAdjSendTo::IDC_PEER_AE, "PEER"}};
        // Disabled fields are passed over: a file connection gets only its name and path, a store
        // gets its name, host, port and both titles.
        for (const auto& t : texts)
            if (d.GetDlgItem(t.id)->IsWindowEnabled()) d.SetDlgItemText(t.id, t.text);
    }
    kvtest::TempFolder folder;
    platform::MessageBoxRecorder boxes;
    std::string savedProgram;
};

TEST_F(SendDialogsTest, EditorEnablesFieldsByTransportAndEmptiesTheOthers) {
    struct Case {
        int button;
        bool path, user, password, host, port, own, peer;
    };
    // The port belongs to the store alone: FTP has path, user, password and host enabled but no
    // port.
    const Case cases[] = {
        {CAdjSendTo::IDC_FILE, true, false, false, false, false, false, false},
        {CAdjSendTo::IDC_FTP, true, true, true, true, false, false, false},
        {CAdjSendTo::IDC_STORE, false, false, false, true, true, true, true},
    };
    CAdjSendTo d;
    // Connections count from 0 and their titles from 1, so n = 0 shows as "Connection 1".
    d.n = 0;
    ASSERT_TRUE(d.Create(CAdjSendTo::IDD));
    EXPECT_EQ(d.GetWindowText(), "Connection 1");
    auto* password = qobject_cast<QLineEdit*>(d.GetDlgItem(CAdjSendTo::IDC_PASSWORD)->GetWidget());
    ASSERT_NE(password, nullptr);
    EXPECT_EQ(password->echoMode(), QLineEdit::Password);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.button);
        // Every field filled first, so that emptying shows.
        for (int id : {1383, 1518, 1517, 1523, 1333, 1769, 1770}) {
            // Enabling undoes what the former case disabled, so the click has to disable and empty
            // the field itself instead of finding it so.
            d.GetDlgItem(id)->EnableWindow(true);
            d.SetDlgItemText(id, "9");
        }
        Press(d, c.button);
        const std::pair<int, bool> fields[] = {{1383, c.path}, {1518, c.user}, {1517, c.password}, {1523, c.host},
                                               {1333, c.port}, {1769, c.own},  {1770, c.peer}};
        for (const auto& [id, on] : fields) {
            EXPECT_EQ(Enabled(d, id), on) << id;
            // This works both ways: a field that stays enabled must still hold its "9", so the
            // click may not empty too much.
            EXPECT_EQ(d.GetDlgItemText(id).empty(), !on) << id;
        }
    }
    d.DestroyWindow();
}

TEST_F(SendDialogsTest, EditorChecksInOrderAndRefusesBadPortsAndTitles) {
    struct Case {
        const char* name;
        int transport;
        int field;  // emptied or set to text
        const char* text;
        const char* code;  // "" = saved
    };
    // Each row starts from a complete connection and spoils one field, so the code points to that
    // field: 11053 path, 11054 user, 11055 host, 11065 port, 11064 own title, 11063 peer title.
    // The title limit is 16 characters: A to Q is 17 and refused, A to P is 16 and saved.
    const Case cases[] = {
        {"file without path", CAdjSendTo::IDC_FILE, CAdjSendTo::IDC_PATH, "", "11053"},
        {"ftp without path", CAdjSendTo::IDC_FTP, CAdjSendTo::IDC_PATH, "", "11053"},
        {"ftp without user", CAdjSendTo::IDC_FTP, CAdjSendTo::IDC_USER, "", "11054"},
        {"ftp without host", CAdjSendTo::IDC_FTP, CAdjSendTo::IDC_HOST, "", "11055"},
        {"store without host", CAdjSendTo::IDC_STORE, CAdjSendTo::IDC_HOST, "", "11055"},
        {"store without port", CAdjSendTo::IDC_STORE, CAdjSendTo::IDC_PORT, "", "11065"},
        {"store port 0", CAdjSendTo::IDC_STORE, CAdjSendTo::IDC_PORT, "0", "11065"},
        {"store port 70000", CAdjSendTo::IDC_STORE, CAdjSendTo::IDC_PORT, "70000", "11065"},
        {"store without own title", CAdjSendTo::IDC_STORE, CAdjSendTo::IDC_OWN_AE, "", "11064"},
        {"own title of 17", CAdjSendTo::IDC_STORE, CAdjSendTo::IDC_OWN_AE, "ABCDEFGHIJKLMNOPQ", "11064"},
        {"own title with backslash", CAdjSendTo::IDC_STORE, CAdjSendTo::IDC_OWN_AE, "A\\B", "11064"},
        {"peer title with control", CAdjSendTo::IDC_STORE, CAdjSendTo::IDC_PEER_AE, "A\tB", "11063"},
        {"store without peer title", CAdjSendTo::IDC_STORE, CAdjSendTo::IDC_PEER_AE, "", "11063"},
        {"store of 16 characters", CAdjSendTo::IDC_STORE, CAdjSendTo::IDC_PEER_AE, "ABCDEFGHIJKLMNOP", ""},
        {"no name at all", CAdjSendTo::IDC_STORE, CAdjSendTo::IDC_NAME, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        boxes.Clear();
        CAdjSendTo d;
        d.n = 2;
        ASSERT_TRUE(d.Create(CAdjSendTo::IDD));
        Fill(d, c.transport);
        // In a named store connection the empty port would give 11065, so a silent save shows that
        // the checks were skipped.
        if (c.field == CAdjSendTo::IDC_NAME) {
            d.SetDlgItemText(CAdjSendTo::IDC_PORT, "");  // a connection without a name is not checked
        }
        d.SetDlgItemText(c.field, c.text);
        Press(d, platform::IDOK);
        if (c.code[0]) {
            ASSERT_EQ(boxes.Boxes().size(), 1u);
            // The box begins with a five-digit code and a line break, hence six characters:
            // "11053\n" for a missing path.
            EXPECT_EQ(boxes.Boxes()[0].text.substr(0, 6), std::string(c.code) + "\n");
            EXPECT_EQ(Key("FTP2"), "<missing>");
        } else {
            EXPECT_TRUE(boxes.Boxes().empty());
            // The value is the transport and no flag: both saved rows use the store, written as 2,
            // while the password test finds 1 for FTP.
            EXPECT_EQ(Key("FTP2"), "2");
        }
        // A refused OK leaves the window open and a saving one may have ended it, so it is
        // destroyed only if it still exists.
        if (d.GetSafeHwnd()) d.DestroyWindow();
        // A null key with a null value stands for the whole section, so no row meets the keys of
        // the row before.
        kv::IniWriteString("SendTo", nullptr, nullptr, (folder / "kolvanto.ini").c_str());
    }
}

TEST_F(SendDialogsTest, FtpWithoutPasswordAsksAndNoKeepsTheEditorOpen) {
    // No comes before Yes: nothing clears the settings between the turns, and FTP1 written by a
    // Yes would spoil the check for a missing key.
    for (int answer : {platform::IDNO, platform::IDYES}) {
        boxes.Clear();
        // The answer is laid down before the click, because the box is asked for and answered
        // inside it.
        boxes.Answer({answer});
        CAdjSendTo d;
        d.n = 1;
        ASSERT_TRUE(d.Create(CAdjSendTo::IDD));
        Fill(d, CAdjSendTo::IDC_FTP);
        d.SetDlgItemText(CAdjSendTo::IDC_PASSWORD, "");
        Press(d, platform::IDOK);
        ASSERT_EQ(boxes.Boxes().size(), 1u);
        EXPECT_EQ(boxes.Boxes()[0].text, "11056\nPassword is missing!");
        EXPECT_EQ(Key("FTP1"), answer == platform::IDYES ? "1" : "<missing>");
        if (d.GetSafeHwnd()) d.DestroyWindow();
    }
}

// The FTP password is kept as typed, in a settings file that only its owner may read.
TEST_F(SendDialogsTest, FtpPasswordGoesIntoASettingsFileForItsOwnerOnly) {
    CAdjSendTo d;
    d.n = 2;
    ASSERT_TRUE(d.Create(CAdjSendTo::IDD));
    Fill(d, CAdjSendTo::IDC_FTP);
    Press(d, platform::IDOK);
    if (d.GetSafeHwnd()) d.DestroyWindow();
    EXPECT_EQ(Key("Pass2"), "p");
    // Only the bits of group and others are masked out and compared, so the owner's own rights are
    // left open.
    const auto others = std::filesystem::perms::group_all | std::filesystem::perms::others_all;
    EXPECT_EQ(std::filesystem::status(folder / "kolvanto.ini").permissions() & others, std::filesystem::perms::none);
}

TEST_F(SendDialogsTest, EditorWritesTheAeTitlesCrosswiseAndTheSendReadsThemSo) {
    CAdjSendTo d;
    d.n = 4;
    ASSERT_TRUE(d.Create(CAdjSendTo::IDD));
    Fill(d, CAdjSendTo::IDC_STORE);
    d.SetDlgItemText(CAdjSendTo::IDC_OWN_AE, "MYSCU");
    d.SetDlgItemText(CAdjSendTo::IDC_PEER_AE, "THEIRSCP");
    Press(d, CAdjSendTo::IDC_DCM);
    Press(d, platform::IDOK);
    if (d.GetSafeHwnd()) d.DestroyWindow();
    // The key names run against the fields: the peer title goes to AESCU4 and the own title MYSCU
    // to AESCP4. Swapping only the writing or only the reading would send the titles the wrong way
    // round.
    EXPECT_EQ(Key("AESCU4"), "THEIRSCP");
    EXPECT_EQ(Key("AESCP4"), "MYSCU");
    EXPECT_EQ(Key("Name4"), "PACS");
    EXPECT_EQ(Key("Typ4"), "1");
    EXPECT_EQ(Key("PORT4"), "104");
    // The path field is disabled for a store, but its key is still written, with an empty value.
    EXPECT_EQ(Key("Pfad4"), "");
    // The ten keys in the order of the record.
    const std::string file = kvtest::ReadFileBytes(folder / "kolvanto.ini");
    // Each search starts where the last key was found, so a key standing too early in the file is
    // not found. "Name4=" is also part of "IPName4=", but the search from 0 meets the record's
    // first key before that.
    std::size_t at = 0;
    for (const char* key : {"Name4=", "FTP4=", "Typ4=", "Pfad4=", "User4=", "Pass4=", "IPName4=", "PORT4=", "AESCU4=", "AESCP4="}) {
        const std::size_t next = file.find(key, at);
        ASSERT_NE(next, std::string::npos) << key;
        at = next;
    }

    // The send dialog takes connection 4 with its button, without the name.
    boxes.AnswerDialog("218", CSendTo::IDC_FIRST_SEND + 4);
    CSendTo send;
    ASSERT_EQ(send.DoModal(), platform::IDOK);
    EXPECT_STREQ(send.target.name, "");
    EXPECT_STREQ(send.target.calledTitle, "THEIRSCP");
    EXPECT_STREQ(send.target.callingTitle, "MYSCU");
    EXPECT_EQ(send.target.transport, 2);
    // The calling title comes first and follows -aet, the called title follows -aec. The final
    // true adds the -v; a call with false goes without it.
    const transfer::StoreClientCall call{send.target.callingTitle, send.target.calledTitle, "h", "104", "/f.dcm", true};
    const std::vector<std::string> expected = {"-aet", "MYSCU", "-aec", "THEIRSCP", "h", "104", "/f.dcm", "-v", "-d"};
    EXPECT_EQ(transfer::StoreClientArguments(call), expected);
}

TEST_F(SendDialogsTest, SendButtonsShowNamesAndAnEmptyNameIsADisabledSendN) {
    SendToTarget t;
    std::strcpy(t.name, "Archive");
    // Connection 0 belongs to button 1543 and connection 2 to 1545, which was never named and so
    // reads "Send" plus 2 + 1.
    transfer::WriteSendToTarget(0, t);
    CSendTo d;
    ASSERT_TRUE(d.Create(CSendTo::IDD));
    EXPECT_EQ(d.GetDlgItem(1543)->GetWindowText(), "Archive");
    EXPECT_TRUE(d.GetDlgItem(1543)->IsWindowEnabled());
    EXPECT_EQ(d.GetDlgItem(1545)->GetWindowText(), "Send3");
    EXPECT_FALSE(d.GetDlgItem(1545)->IsWindowEnabled());
    d.DestroyWindow();
}

TEST_F(SendDialogsTest, UpdateHandlersOf32854And32867) {
    kvtest::Record rec;
    // Without a document there is nothing to send, and the handler must cope with the null pointer
    // by disabling the command.
    CKolvan32Doc* none = nullptr;
    platform::CCmdUI ui(shell::kSendImageCommand);
    transfer::ui::OnUpdateSendImage(&ui, none);
    EXPECT_FALSE(ui.IsEnabled());
    const bool sendRule[] = {transfer::SendImageEnabled(rec.get())};
    EXPECT_FALSE(sendRule[0]);  // no file path
    std::strcpy(rec->filePath, "/x/a.tif");
    // The modes lie on both sides of the limit: 0 and 2 permit the send, 3 and 7 do not, although
    // the file path is set.
    for (int mode : {0, 2, 3, 7}) {
        shell::OperatingMode = mode;
        EXPECT_EQ(transfer::SendImageEnabled(rec.get()), mode < 3) << mode;
    }
    shell::OperatingMode = shell::kModeNormal;

    // 32867: the store client below the work root, the titles, host and port, an image.
    kvtest::WriteFileBytes(folder / "storescu", "#!/bin/sh\nexit 0\n");
    std::filesystem::permissions(platform::NativePath(folder / "storescu"), std::filesystem::perms::owner_all);
    std::strcpy(shell::RemoteNodes.storeQueryTitle, "OWN");
    std::strcpy(shell::RemoteNodes.storeCalledTitle, "PEER");
    std::strcpy(shell::RemoteNodes.storeHost, "127.0.0.1");
    shell::RemoteNodes.storePeerPort = 104;
    EXPECT_FALSE(dicom_services::SendDicomStoreEnabled(rec.get()));  // nothing loaded
    rec->has16BitPlane = 1;
    EXPECT_TRUE(dicom_services::SendDicomStoreEnabled(rec.get()));
    shell::ViewerMode = 1;
    EXPECT_FALSE(dicom_services::SendDicomStoreEnabled(rec.get()));
    shell::ViewerMode = 0;
    shell::RemoteNodes.storePeerPort = 0;
    EXPECT_FALSE(dicom_services::SendDicomStoreEnabled(rec.get()));
    shell::RemoteNodes.storePeerPort = 104;
    shell::RemoteNodes.storeCalledTitle[0] = 0;
    EXPECT_FALSE(dicom_services::SendDicomStoreEnabled(rec.get()));
}

TEST_F(SendDialogsTest, SendNamesAreTheLastPartAndTakenOnesGetANumber) {
    EXPECT_EQ(transfer::SendFileNameOf("C:\\x\\y\\IMG1.dcm"), "IMG1.dcm");
    // The number appears in the name as lower-case hexadecimal, 0x5f00 as "5f00".
    const std::string first = transfer::UniqueTimedDicomPath(folder.Path(), 0x5f00);
    EXPECT_EQ(first, folder / "5f00.dcm");
    // The name has to exist as a file before the next call, since that is what makes it taken:
    // 5f00.dcm leads to 5f00_1.dcm, and that one to 5f00_2.dcm.
    kvtest::WriteFileBytes(first, "x");
    const std::string second = transfer::UniqueTimedDicomPath(folder.Path(), 0x5f00);
    EXPECT_EQ(second, folder / "5f00_1.dcm");
    kvtest::WriteFileBytes(second, "x");
    EXPECT_EQ(transfer::UniqueTimedDicomPath(folder.Path(), 0x5f00), folder / "5f00_2.dcm");
}

}  // namespace
