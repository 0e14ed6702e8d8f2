// SPDX-License-Identifier: Apache-2.0
#include "WindowSystemBlend.h"

#include <QByteArray>
#include <QGuiApplication>

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>

namespace kestrune {

namespace {

std::optional<bool>& BlendsOverride()
{
    // A function-local static is shared by the override setter and the query; it starts as
    // nullopt, which means the window system is asked.
    static std::optional<bool> blends;
    return blends;
}

// An X11 compositor owns the selection _NET_WM_CM_S<screen>.
bool X11CompositorRuns(xcb_connection_t* connection)
{
    // Only the selection for screen 0 is checked.
    const QByteArray name = QByteArrayLiteral("_NET_WM_CM_S0");
    // The only-if-exists flag set to 1 keeps the atom from being created; getting NONE back means
    // no client ever made it, so no compositor holds it.
    const xcb_intern_atom_cookie_t atomCookie =
        xcb_intern_atom(connection, 1, static_cast<uint16_t>(name.size()), name.constData());
    // xcb hands out malloc'd replies, so unique_ptr frees them with free; a null reply, as on an
    // error, counts as no compositor.
    const std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> atom(
        xcb_intern_atom_reply(connection, atomCookie, nullptr), &std::free);
    if (!atom || atom->atom == XCB_ATOM_NONE)
        return false;
    const std::unique_ptr<xcb_get_selection_owner_reply_t, decltype(&std::free)> owner(
        xcb_get_selection_owner_reply(connection, xcb_get_selection_owner(connection, atom->atom),
                                      nullptr),
        &std::free);
    // Any owner window of the selection means a compositor is running now.
    return owner && owner->owner != XCB_WINDOW_NONE;
}

}  // namespace

void OverrideWindowSystemBlends(std::optional<bool> blends)
{
    BlendsOverride() = blends;
}

bool WindowSystemBlends()
{
    // A test override outranks any query of the window system.
    if (BlendsOverride())
        return *BlendsOverride();
    const QString platform = QGuiApplication::platformName();
    // Every Wayland session is run by a compositor, so translucent pixels are always blended
    // there.
    if (platform.startsWith(QLatin1String("wayland")))
        return true;
    // qGuiApp is null before the application object exists, and the X11 interface is null on other
    // platforms; both lead to false.
    if (auto* x11 =
            qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr) {
        if (xcb_connection_t* connection = x11->connection())
            return X11CompositorRuns(connection);
    }
    // Off-screen rendering and unknown platforms: no compositor to count on.
    return false;
}

}  // namespace kestrune
