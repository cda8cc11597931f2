// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Quillet developers

#include "platform/desktop_services.h"

#include "platform/file_uri.h"
#include "platform/trace.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDesktopServices>
#include <QUrl>

namespace {

QUrl UrlOf(const std::filesystem::path& path) {
    // FileUriOfPath percent-encodes every byte outside ASCII letters, digits and "-._~/", so the
    // URI is plain ASCII and Latin-1 decoding leaves it unchanged.
    return QUrl(QString::fromLatin1(FileUriOfPath(path)), QUrl::StrictMode);
}

void OpenContainingFolder(const std::filesystem::path& path) {
    std::filesystem::path folder = path.parent_path();
    // A bare file name such as "a.crt" has an empty parent, so the current directory "." is opened
    // instead.
    if (folder.empty())
        folder = ".";
    QDesktopServices::openUrl(UrlOf(folder));
}

} // namespace

void RevealFileInFileManager(const std::filesystem::path& path) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        OpenContainingFolder(path);
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"),
        QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    // ShowItems takes a list of URIs and a startup id; the empty string passes none.
    call << QStringList{QString::fromLatin1(FileUriOfPath(path))} << QString();
    // The call is asynchronous with a 5000 ms timeout, so this returns at once; the watcher has no
    // parent and is freed by deleteLater in its own finished handler.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, 5000));
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                     [path](QDBusPendingCallWatcher* finished) {
                         const QDBusPendingReply<> reply = *finished;
                         // Any error reply, including the timeout or no process owning the service
                         // name, falls back to opening the containing folder.
                         if (reply.isError()) {
                             Trace(u"No file manager answered ShowItems; opening the folder.\r\n");
                             OpenContainingFolder(path);
                         }
                         finished->deleteLater();
                     });
}

void OpenDocument(const std::filesystem::path& path) {
    QDesktopServices::openUrl(UrlOf(path));
}
