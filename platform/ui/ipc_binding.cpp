/*
 * Routes messages from other processes into the GUI dispatch: a received post joins the
 * dispatcher's queue, a send is delivered straight to its window, and the wake callback queues
 * ServeIncomingSends on the dispatcher. The callbacks are set before the endpoint opens, so they
 * are in place for its first message.
 */
#include "platform/ui/ipc_binding.h"

#include <QCoreApplication>
#include <QMetaObject>

#include "platform/ipc_endpoint.h"
#include "platform/ui/dispatch_internal.h"

namespace platform::ui {

bool OpenProcessEndpoint() {
    ipc::Delivery delivery;
    delivery.post = [](const ipc::IncomingMessage& m) {
        if (!ipc::WindowRegistered(m.windowId)) return false;
        detail::Post({m.windowId, m.message, m.wParam, m.lParam, std::nullopt});
        return true;
    };
    delivery.runSend = [](const ipc::IncomingMessage& m) {
        return detail::DeliverToWindow(m.windowId, m.message, m.wParam, m.lParam, nullptr);
    };
    delivery.wakeOwner = [] {
        QMetaObject::invokeMethod(detail::Dispatcher(), [] { ipc::ServeIncomingSends(); }, Qt::QueuedConnection);
    };
    ipc::SetDelivery(std::move(delivery));
    ipc::BindWindowLookup();
    // The endpoint goes when the message loop ends, however the program ends it.
    static bool closesAtQuit = false;
    // Connected once, so a repeated call does not add a second close.
    if (!closesAtQuit) {
        closesAtQuit = true;
        QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, [] { ipc::CloseEndpoint(); });
    }
    return ipc::OpenEndpoint();
}

}  // namespace platform::ui
