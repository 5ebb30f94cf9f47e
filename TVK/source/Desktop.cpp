#include <TVK/Desktop.h>

void showInfoMessage(const PopupRequest* manager, const vktstring& title, const vktstring& text)
{
    showInfoMessageBox(manager, title, text);
}

int askYesNo(const PopupRequest* manager, const vktstring& title, const vktstring& text, void* context)
{
    askYesNoBox(manager, title, text, context);
    return 1;
}

int askOkCancel(const PopupRequest* manager, const vktstring& title, const vktstring& text, void* context)
{
    askOkCancelBox(manager, title, text, context);
    return 1;
}

bool openURL(const vktstring& target) { return openWithDesktop(target); }

bool editFile(const vktstring& path) { return openWithDesktop(path); }
