#include <TVK/Desktop.h>

#include <TVK/Log.h>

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

bool runElevated(const vktstring& program, const std::vector<vktstring>&, vktstring&)
{
    logWarning("runElevated not available for ", program);
    return false;
}
