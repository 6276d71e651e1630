#pragma once

// A checkable button is shown to assistive technology as a check box whose one action,
// Toggle, flips the mark without a click: a screen reader, switch access or voice control
// "activating" a channel button would mark the channel and start nothing. Here every
// push button of the program is a button whose mark, if it has one, is a state (checked) and
// whose one action, Press, clicks it: the same handler as a pointer or a key, whatever asks.
void presentPushButtonsAsPressable();
