/*
 * Fills a ClipboardBinding with callbacks over the Qt clipboard and hands it to the core. Each
 * callback does its clipboard work inside OnGui, and the setters copy their text into the call, so
 * it does not depend on the caller's string.
 */
#include "platform/ui/text_clipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <memory>

#include "platform/clipboard.h"
#include "platform/codepage.h"
#include "platform/ui/message_dispatch.h"

namespace platform::ui {
namespace {

const QString kOemMime = QStringLiteral("application/x-kolvanto-oemtext");

// QClipboard lives on the GUI thread; worker threads reach it through a blocking call. The
// result is shared so that a call the worker gave up on writes nowhere stale.
template <typename F>
auto OnGui(F f) -> decltype(f()) {
    using R = decltype(f());
    auto result = std::make_shared<R>();
    // When the call does not go through, R{} is the answer: false from a setter or clear, no text
    // from a getter.
    if (!CallOnGuiThread([result, f] { *result = f(); })) return R{};
    return *result;
}

}  // namespace

void BindTextClipboard() {
    ClipboardBinding b;
    b.setText = [](const std::string& text) {
        return OnGui([text] {
            QGuiApplication::clipboard()->setText(QString::fromStdString(Cp1252ToUtf8(text)));
            return true;
        });
    };
    b.getText = [] {
        // The return type is spelled out because nullopt and a string would not deduce to one
        // type.
        return OnGui([]() -> std::optional<std::string> {
            const QMimeData* data = QGuiApplication::clipboard()->mimeData();
            if (!data || !data->hasText()) return std::nullopt;
            return Utf8ToCp1252(data->text().toStdString());
        });
    };
    b.setOemText = [](const std::string& oem) {
        return OnGui([oem] {
            auto* data = new QMimeData;
            data->setData(kOemMime, QByteArray(oem.data(), static_cast<qsizetype>(oem.size())));
            data->setText(QString::fromStdString(Cp1252ToUtf8(Cp850ToCp1252(oem))));
            // The clipboard takes ownership of data, so it is not deleted here.
            QGuiApplication::clipboard()->setMimeData(data);
            return true;
        });
    };
    b.getOemText = [] {
        return OnGui([]() -> std::optional<std::string> {
            const QMimeData* data = QGuiApplication::clipboard()->mimeData();
            // Plain text alone does not count: without the OEM format the answer is nullopt, even
            // where getText would find something.
            if (!data || !data->hasFormat(kOemMime)) return std::nullopt;
            const QByteArray bytes = data->data(kOemMime);
            return std::string(bytes.constData(), static_cast<size_t>(bytes.size()));
        });
    };
    b.clear = [] {
        return OnGui([] {
            QGuiApplication::clipboard()->clear();
            return true;
        });
    };
    BindClipboard(std::move(b));
}

}  // namespace platform::ui
