// An image window's caption, the main window's title it gives and the window list show the
// record's name as the RIS sent it, where the record carries one its names still stand for.
#include <cstdio>
#include <string>

#include "base/suffix_block.h"
#include "context/tests/patient_fixture.h"
#include "shell/language.h"
#include "shell/start_word.h"
#include "view/tests/main_frame_view_fixture.h"

namespace {

class NameAsSentCaptionTest : public MainFrameViewTest {};

TEST_F(NameAsSentCaptionTest, TheCaptionAndTheWindowListShowTheNameAsSent) {
    for (const bool german : {false, true}) {
        shell::GermanVersion = german;
        for (const kvtest::SentName& n : kvtest::SentNames()) {
            SCOPED_TRACE(std::string(n.language) + (german ? " German" : " English"));
            g_nextRecord = [&n](ImageRecord* r) {
                FillGrey(r, 300, 200);
                r->keysRead = 1;
                std::snprintf(r->surname, sizeof r->surname, "%s", kvtest::HeldOem(n.surname).c_str());
                std::snprintf(r->firstName, sizeof r->firstName, "%s", kvtest::HeldOem(n.firstName).c_str());
                std::snprintf(r->birthYear, sizeof r->birthYear, "%s", "1958");
                kv::SuffixSet(r->suffixList, context::kNameUtf8Key, kvtest::CarriedName(n).c_str());
            };
            auto* doc = dynamic_cast<CKolvan32Doc*>(app_.OpenDocumentFile("image.tif"));
            ASSERT_NE(doc, nullptr);
            view::ui::CKolvan32View* v = view::ui::FirstImageView(doc);
            ASSERT_NE(v, nullptr);
            const std::string names = std::string(n.surname) + ", " + n.firstName;
            const std::string caption = v->GetParentFrame()->GetWindowTextUtf8();
            EXPECT_EQ(caption.find(names), 0u) << caption;
            EXPECT_EQ(v->GetParentFrame()->GetWidget()->windowTitle().toStdString(), caption);
            EXPECT_NE(frame_->GetWindowTextUtf8().find(names), std::string::npos) << frame_->GetWindowTextUtf8();
            const auto items = frame_->PopupItems(32979);
            ASSERT_FALSE(items.empty());
            EXPECT_NE(items.back().text.find(names), std::string::npos) << items.back().text;
            doc->OnCloseDocument();
        }
    }
    shell::GermanVersion = false;
}

// In the veterinary version the caption and the main title name the owner first: as typed
// ("Dvořák, Antonín"), not as the code page holds it ("Dvo?ák, Antonín").
TEST_F(NameAsSentCaptionTest, TheVeterinaryCaptionAndTitleShowTheOwnerAsTyped) {
    shell::VeterinaryVersion = 1;
    for (const kvtest::SentName& n : kvtest::SentNames()) {
        SCOPED_TRACE(n.language);
        const std::string owner = std::string(n.surname) + ", " + n.firstName;
        g_nextRecord = [&owner](ImageRecord* r) {
            FillGrey(r, 300, 200);
            r->keysRead = 1;
            std::snprintf(r->surname, sizeof r->surname, "%s", "Bello");
            std::snprintf(r->place, sizeof r->place, "%s", kvtest::HeldOem(owner).c_str());
            std::snprintf(r->birthYear, sizeof r->birthYear, "%s", "2019");
            kv::SuffixSet(r->suffixList, context::kPlaceUtf8Key, owner.c_str());
        };
        auto* doc = dynamic_cast<CKolvan32Doc*>(app_.OpenDocumentFile("image.tif"));
        ASSERT_NE(doc, nullptr);
        view::ui::CKolvan32View* v = view::ui::FirstImageView(doc);
        ASSERT_NE(v, nullptr);
        const std::string caption = v->GetParentFrame()->GetWindowTextUtf8();
        EXPECT_EQ(caption.find(owner + "; Bello"), 0u) << caption;
        EXPECT_NE(frame_->GetWindowTextUtf8().find(owner + ", Bello"), std::string::npos) << frame_->GetWindowTextUtf8();
        doc->OnCloseDocument();
    }
    shell::VeterinaryVersion = 0;
}

}  // namespace
