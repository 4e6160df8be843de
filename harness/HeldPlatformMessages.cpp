#include "HeldPlatformMessages.h"

#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include <QMessageLogger>
#include <QString>

namespace
{
struct CMessage
{
    QtMsgType type;
    std::string strCategory;
    std::string strFile;
    int nLine;
    std::string strFunction;
    std::string strText;
    // As Qt's own handler prints it.
    std::string strFormatted;
};

// A message handler is a plain function: what it holds lives here. Qt may log from its
// own threads while it starts.
std::mutex g_mutex;
std::vector<CMessage> g_vecHeld;

std::string Text(const char* sz)
{
    return sz != nullptr ? sz : "";
}

void Hold(QtMsgType type, const QMessageLogContext& context, const QString& strText)
{
    const std::lock_guard<std::mutex> lock(g_mutex);
    g_vecHeld.push_back({type, Text(context.category), Text(context.file), context.line, Text(context.function),
                         strText.toStdString(), qFormatLogMessage(type, context, strText).toStdString()});
    if (type != QtFatalMsg)
        return;
    // Qt ends the process once this returns: nothing may stay held.
    for (const CMessage& message : g_vecHeld)
        std::fprintf(stderr, "%s\n", message.strFormatted.c_str());
    g_vecHeld.clear();
}

// Logged again as it came, through whatever handler was there before: Qt's own prints
// it exactly as it would have done at once.
void Print(const CMessage& message)
{
    const QMessageLogger logger(message.strFile.empty() ? nullptr : message.strFile.c_str(), message.nLine,
                                message.strFunction.empty() ? nullptr : message.strFunction.c_str(),
                                message.strCategory.c_str());
    const char* szText = message.strText.c_str();
    switch (message.type)
    {
    case QtDebugMsg:
        logger.debug("%s", szText);
        break;
    case QtInfoMsg:
        logger.info("%s", szText);
        break;
    case QtWarningMsg:
        logger.warning("%s", szText);
        break;
    default:
        logger.critical("%s", szText);
        break;
    }
}
}

CHeldPlatformMessages::CHeldPlatformMessages() : pPrevious(qInstallMessageHandler(Hold))
{
}

CHeldPlatformMessages::~CHeldPlatformMessages()
{
    qInstallMessageHandler(pPrevious);
    std::vector<CMessage> vecHeld;
    {
        const std::lock_guard<std::mutex> lock(g_mutex);
        vecHeld.swap(g_vecHeld);
    }
    for (const CMessage& message : vecHeld)
        Print(message);
}

void CHeldPlatformMessages::Drop()
{
    const std::lock_guard<std::mutex> lock(g_mutex);
    g_vecHeld.clear();
}
