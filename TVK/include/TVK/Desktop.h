// Conveniences that show a message box or open something with the desktop; they
// lead to the dialogs of <TVK/Dialogs.h>, where the boxes are polled to their end.
#pragma once

#include <TVK/Dialogs.h>

#include <vector>

// Info box; without a request it replaces the previous detached box.
void showInfoMessage(const PopupRequest* manager, const vktstring& title, const vktstring& text);
// Yes/No and OK/Cancel boxes; the context goes to the manager. Return 1; the
// answer arrives through the request's completion.
int askYesNo(const PopupRequest* manager, const vktstring& title, const vktstring& text,
             void* context = nullptr);
int askOkCancel(const PopupRequest* manager, const vktstring& title, const vktstring& text,
                void* context = nullptr);
// Opens a web or mail address or a file with the desktop's default application;
// false (with an error line) when the target is refused or nothing could start.
bool openURL(const vktstring& target);

// The local path of a file: URL ("file:/p", "file:///p", "file://localhost/p"),
// percent-decoded; false for another host or a bad escape.
bool localPathOfFileURL(const vktstring& url, vktstring& path);
// The same for a file to be edited.
bool editFile(const vktstring& path);
// Runs a program with administrator rights. This platform has no such run: it does
// nothing and reports failure. The arguments stay separate items; no command line
// is ever built from them.
bool runElevated(const vktstring& program, const std::vector<vktstring>& arguments, vktstring& error);
