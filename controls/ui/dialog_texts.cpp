/*
 * Puts a window's texts through the message catalogue and fills one argument into a translated
 * format. The catalogue works in code page 1252 and Qt in Unicode, so child texts are converted
 * both ways.
 */
#include "controls/ui/dialog_texts.h"

#include <QAbstractButton>
#include <QGroupBox>
#include <QLabel>
#include <QWidget>
#include <cstring>

#include "base/message_text.h"
#include "platform/codepage.h"
#include "platform/ui/wnd.h"

namespace controls::ui {
namespace {

QString Translated(const QString& text) {
    // An empty text is returned before the catalogue is asked.
    if (text.isEmpty()) return text;
    const std::string source = platform::Utf8ToCp1252(text.toStdString());
    return QString::fromStdString(platform::Cp1252ToUtf8(kv::Translate(source.c_str())));
}

}  // namespace

void TranslateWindowTexts(platform::ui::CWnd* window) {
    QWidget* widget = window ? window->GetWidget() : nullptr;
    if (!widget) return;
    window->SetWindowText(kv::Translate(window->GetWindowText().c_str()));
    // findChildren searches recursively, so labels inside group boxes are reached too.
    for (QLabel* label : widget->findChildren<QLabel*>()) label->setText(Translated(label->text()));
    for (QAbstractButton* button : widget->findChildren<QAbstractButton*>()) button->setText(Translated(button->text()));
    for (QGroupBox* box : widget->findChildren<QGroupBox*>()) box->setTitle(Translated(box->title()));
}

std::string FormatOneText(const char* format, const char* argument) {
    std::string out = format ? format : "";
    const std::size_t at = out.find("%s");
    // "%s of %s" with "A" gives "A of %s"; a null argument counts as empty.
    if (at != std::string::npos) out.replace(at, 2, argument ? argument : "");
    return out;
}

}  // namespace controls::ui
