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

// The caption, the window list's entry and the main title show the texts as sent or typed exactly,
// also where the code page lost a name whole and the order text the code page lost looks like a
// part of it; a title made from a file name shows the name's 1252 letters.
TEST_F(NameAsSentCaptionTest, TheDocumentTitleIsBuiltFromTheTextsAsSent) {
    struct Case {
        int veterinary;
        const char* surname;
        const char* firstName;
        const char* place;
        const char* order;
        const char* fileName;  // 1252; opened by it, and the title's text without patient keys
        const char* caption;   // how the caption begins
        const char* mainTitle; // what the main title holds
    };
    const Case cases[] = {
        {0, "Dvo\u0159\u00e1k", "\u0160imon", "", "", "image.tif", "Dvo\u0159\u00e1k, \u0160imon [",
         "Dvo\u0159\u00e1k, \u0160imon"},
        {0, "\u0418\u0432\u0430\u043d\u043e\u0432", "\u041f\u0451\u0442\u0440", "", "\u0422\u0430\u0437", "image.tif",
         "\u0418\u0432\u0430\u043d\u043e\u0432, \u041f\u0451\u0442\u0440 [",
         "\u0418\u0432\u0430\u043d\u043e\u0432, \u041f\u0451\u0442\u0440"},
        {1, "Bello", "", "\u0141ukasiewicz", "", "image.tif", "\u0141ukasiewicz; Bello [", "\u0141ukasiewicz, Bello"},
        {0, nullptr, nullptr, "", "", "R\xF6ntgen.tif", "R\u00f6ntgen.tif [", nullptr},
    };
    for (const bool german : {false, true}) {
        shell::GermanVersion = german;
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.caption) + (german ? " German" : " English"));
            shell::VeterinaryVersion = c.veterinary;
            g_nextRecord = [&c](ImageRecord* r) {
                FillGrey(r, 300, 200);
                std::snprintf(r->fileName, sizeof r->fileName, "%s", c.fileName);
                if (!c.surname) return;
                r->keysRead = 1;
                std::snprintf(r->surname, sizeof r->surname, "%s", kvtest::HeldOem(c.surname).c_str());
                std::snprintf(r->firstName, sizeof r->firstName, "%s", kvtest::HeldOem(c.firstName).c_str());
                std::snprintf(r->place, sizeof r->place, "%s", kvtest::HeldOem(c.place).c_str());
                std::snprintf(r->exposureName, sizeof r->exposureName, "%s", kvtest::HeldOem(c.order).c_str());
                std::snprintf(r->birthYear, sizeof r->birthYear, "%s", "1958");
                kv::SuffixSet(r->suffixList, context::kNameUtf8Key, (std::string(c.surname) + "^" + c.firstName).c_str());
                if (*c.place) kv::SuffixSet(r->suffixList, context::kPlaceUtf8Key, c.place);
                if (*c.order) kv::SuffixSet(r->suffixList, context::kOrderUtf8Key, c.order);
            };
            auto* doc = dynamic_cast<CKolvan32Doc*>(app_.OpenDocumentFile(c.fileName));
            ASSERT_NE(doc, nullptr);
            view::ui::CKolvan32View* v = view::ui::FirstImageView(doc);
            ASSERT_NE(v, nullptr);
            const std::string caption = v->GetParentFrame()->GetWindowTextUtf8();
            EXPECT_EQ(caption.rfind(c.caption, 0), 0u) << caption;
            EXPECT_EQ(v->GetParentFrame()->GetWidget()->windowTitle().toStdString(), caption);
            const auto items = frame_->PopupItems(32979);
            ASSERT_FALSE(items.empty());
            EXPECT_NE(items.back().text.find(c.caption), std::string::npos) << items.back().text;
            if (c.mainTitle) {
                EXPECT_NE(frame_->GetWindowTextUtf8().find(c.mainTitle), std::string::npos) << frame_->GetWindowTextUtf8();
            }
            doc->OnCloseDocument();
        }
    }
    shell::GermanVersion = false;
    shell::VeterinaryVersion = 0;
}

}  // namespace
