#pragma once
// The viewer CD's dialogs: the copy count of a burn (247), the burner settings of [VIEWCD]
// (242) and the space dialog that settles what goes on the CD (1037).
#include <cstdint>
#include <string>

#include "platform/ui/dialog.h"

namespace transfer::ui {

class CCDKopie : public platform::ui::CDialog {
public:
    enum : platform::UINT { IDD = 247, IDC_COPIES = 2471 };
    explicit CCDKopie(platform::ui::CWnd* parent = nullptr) : CDialog(IDD, parent) {}
    int copies = 1;

protected:
    bool OnInitDialog() override;
    void OnOK() override;
};

class CAdjCD : public platform::ui::CDialog {
public:
    enum : platform::UINT {
        IDD = 242, IDC_DEVICE = 2421, IDC_SPEED = 2422, IDC_DRIVE = 2423, IDC_USE_NERO = 2424, IDC_NERO_PATH = 2425,
    };
    explicit CAdjCD(platform::ui::CWnd* parent = nullptr) : CDialog(IDD, parent) {}

protected:
    bool OnInitDialog() override;
    void OnOK() override;
};

class CCdpGross : public platform::ui::CDialog {
public:
    enum : platform::UINT {
        IDD = 1037, IDC_SPACE = 10371, IDC_VIDEO_PATH = 10372, IDC_VIDEO_BROWSE = 10373, IDC_VIDEO_SIZE = 10374,
        IDC_VIDEO_TAKE = 10375, IDC_DOCUMENT_PATH = 10376, IDC_DOCUMENT_BROWSE = 10377, IDC_DOCUMENT_SIZE = 10378,
        IDC_DOCUMENT_TAKE = 10379,
    };
    explicit CCdpGross(platform::ui::CWnd* parent = nullptr) : CDialog(IDD, parent) {}

    // Given by the owner before DoModal.
    std::string videoPath, documentPath;
    // Read back by the owner: the capacity K and the sizes V and D.
    std::int64_t capacity = 0, video = 0, document = 0;

protected:
    bool OnInitDialog() override;
    bool OnCommand(platform::WPARAM wParam, platform::LPARAM lParam) override;
    void OnOK() override;

private:
    struct Kind {
        int path, browse, size, take;
        std::string* folder;
        std::int64_t* bytes;
        std::int64_t found = 0;  // the folder's size, 0 when not usable
    };
    void ShowFolder(Kind& kind);
    void TakeClicked(Kind& kind, const char* code);
    void Browse(Kind& kind);
    Kind video_{IDC_VIDEO_PATH, IDC_VIDEO_BROWSE, IDC_VIDEO_SIZE, IDC_VIDEO_TAKE, &videoPath, &video};
    Kind document_{IDC_DOCUMENT_PATH, IDC_DOCUMENT_BROWSE, IDC_DOCUMENT_SIZE, IDC_DOCUMENT_TAKE, &documentPath, &document};
};

}  // namespace transfer::ui
