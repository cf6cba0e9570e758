// The main view's faces for its rooms: each call is the view's own operation.
#include "app/childview_hosts.h"

#include "app/childview.h"
#include "platform/messages.h"

namespace kv::app {

void ViewHosts::openRow(int row) {
    // The view's answer, whether the row could be played, is dropped: openRow has already alerted
    // the user on each path that returns false.
    view_.openRow(row);
}
void ViewHosts::deleteSelectedRows() {
    view_.deleteSelectedRows();
}
void ViewHosts::runCommand(int id) {
    view_.onCommand(id);
}
void ViewHosts::verifyRow(int row) {
    // The row is set only for the length of the command and put back to -1 afterwards, so a later
    // command does not find this one still marked.
    view_.setContextRow(row);
    view_.onCommand(cmd::Verify);
    view_.setContextRow(-1);
}
void ViewHosts::showPlaylistButton() {
    if (QWidget* button = view_.control(ctl::Playlist)) button->show();
}
void ViewHosts::leaveEnlarged(int channel) {
    view_.setEnlarged(false, channel);
}
void ViewHosts::scroll(const platform::ScrollNotice& notice) {
    // Goes to the view as a platform scroll message, where openRow or runCommand call a view
    // method directly.
    platform::sendScroll(&view_, notice);
}

QString ViewHosts::text(unsigned number) const {
    return view_.text(number);
}
void ViewHosts::rememberClipFolder(const QString& folder) {
    view_.rememberClipFolder(folder);
}
DataDirStruct& ViewHosts::catalogue() {
    return view_.catalogue();
}
QString ViewHosts::frontReference() const {
    return view_.frontReference();
}
QString ViewHosts::rearReference() const {
    return view_.rearReference();
}
QWidget* ViewHosts::dialogOwner() {
    return &view_;
}

} // namespace kv::app
