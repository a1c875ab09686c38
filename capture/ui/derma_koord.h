#pragma once
// The body-site map (template 226, "Derma coordinates"): the map of the current body region
// with a 100 x 100 grid, the sites of the series marked, and the pick of a new site with the
// mouse. In the dermatology mode it drives the series through command 11036 of the main
// window; in any other mode it shows where the active image was taken. One window at a time,
// toggled by command 32857.
#include <functional>
#include <string>

#include "capture/derma_site.h"
#include "imaging/image.h"
#include "platform/ui/dialog.h"

namespace capture::ui {

// Sends a command to the main window, synchronously.
using MainCommandSender = std::function<void(unsigned id)>;

class CDermaKoord : public platform::ui::CDialog {
public:
    enum { IDD = 226 };
    CDermaKoord(platform::ui::CWnd* parent, MainCommandSender send);
    ~CDermaKoord() override;

    // The site description and the window title from the map name.
    void DescribeSite();

    // What the window holds (tests, paint checks).
    const DermaGrids& Grids() const { return grids_; }
    bool Locked() const { return locked_ != 0; }
    bool MapLoaded() const { return mapLoaded_ != 0; }
    const char* MapName() const { return mapName_; }
    const char* MapFileName() const { return mapFileName_; }
    int Margin() const { return margin_; }
    int CellSize() const { return mapSize_ / kDermaGrid; }
    int MapSize() const { return mapSize_; }
    // Paints into the back buffer at once (a repaint "at once").
    void RepaintNow();

protected:
    bool OnInitDialog() override;
    bool OnCommand(platform::WPARAM wParam, platform::LPARAM lParam) override;
    void OnPaint(platform::ui::CDC* dc) override;
    void OnLButtonDown(platform::UINT flags, platform::CPoint point) override;
    void OnRButtonDown(platform::UINT flags, platform::CPoint point) override;
    void OnClose() override;

private:
    void OnNew();
    void OnNext();
    // The grids rebuilt from the member table for the current map.
    void MarkMembersOfMap();
    void ShowNewImageTitle();
    void ReadActiveImageSite();
    void LoadMapPicture();
    void ReconcileMembers();
    void DrawMarks(platform::ui::CDC* dc);

    MainCommandSender send_;
    int windowWidth_ = 0, windowHeight_ = 0;
    int mapSize_ = 200;
    int margin_ = 5;
    imaging::ImageHandle picture_ = 0;
    std::string loadedPath_;
    char mapFileName_[260] = {};
    char mapName_[17] = {};
    std::string description_;  // OEM code page
    char sideLetter_ = 'V', levelLetter_ = 'Z';
    char regionCode_[3] = {};
    std::string regionName_;  // English, translated when shown
    std::string rememberedTitle_;  // UTF-8, as shown
    DermaGrids grids_;
    int mapLoaded_ = 0;
    int locked_ = 0;
};

// The window's class among the main frame's tool windows.
inline constexpr const char* kDermaKoordClass = "CDermaKoord";

// The open window, null while there is none.
CDermaKoord* DermaKoordWindow();
// Command 32857: opens the window (modeless, parent the main window) when closed, destroys it
// when open.
void ToggleDermaKoord(platform::ui::CWnd* mainFrame, MainCommandSender send);

}  // namespace capture::ui
