// SPDX-License-Identifier: MIT
#include "address/messages.h"

#include <QObject>

namespace fx {

// All punctuation is ASCII, also in the Chinese texts.
const MessagePair kKindMismatch = {"寄存器和地址类型不匹配!",
                                   "The register and address type isn't match!"};
const MessagePair kEmptyAddress = {"寄存器地址不能为空!", "The register address can not be null!"};
const MessagePair kAddressHasSpace = {"寄存器地址不能包含空格!",
                                      "The register address can not contain spaces!"};
const MessagePair kNoSuchArea = {"无此寄存器!", "Didn't have this register!"};
const MessagePair kCopyPastEnd = {
    "复制已超出地址最大限制, 是否继续复制?",
    "Copy has exceeded the maximum limit of the address, and whether to continue copying?"};

QString NoMessage()
{
    return QString(QLatin1String(""));
}

QString Message(const MessagePair &pair, int language)
{
    const char *source = language == 0 ? pair.zh : language == 1 ? pair.en : nullptr;
    if (!source)
        return NoMessage();
    return QObject::staticMetaObject.tr(source, nullptr);
}

}  // namespace fx
