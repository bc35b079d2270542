// SPDX-License-Identifier: MIT
// The user-visible messages of the address functions, each as a Chinese and
// an English source text, and the one way they reach the user: through the
// translators the runtime installs.
#ifndef FX_ADDRESS_MESSAGES_H
#define FX_ADDRESS_MESSAGES_H

#include <QString>

namespace fx {

struct MessagePair {
    const char *zh;  // language 0, UTF-8
    const char *en;  // language 1
};

extern const MessagePair kKindMismatch;
extern const MessagePair kEmptyAddress;
extern const MessagePair kAddressHasSpace;
extern const MessagePair kNoSuchArea;
extern const MessagePair kCopyPastEnd;

// The empty, non-null text that means "no message".
QString NoMessage();

// The text of the language (0 Chinese, 1 English) as the installed translators
// give it in the context of QObject; NoMessage() for every other language code.
QString Message(const MessagePair &pair, int language);

}  // namespace fx

#endif
