#pragma once
// What the Push link asks of the display loop: want the display open or not, and blank and
// close it at shutdown. The display loop implements it; the link never touches the transport.

namespace korvel {

class PushDisplay {
public:
    virtual ~PushDisplay() = default;
    /// The display is wanted: starts the display thread once, which opens the transport.
    virtual void open() = 0;
    /// Whether the transport is open now.
    virtual bool isOpen() const = 0;
    /// Not wanted (the Push went away): the thread stops sending and reopening.
    virtual void setWantOpen(bool wanted) = 0;
    /// Shows the empty page, stops the thread and closes the transport.
    virtual void showBlackAndClose() = 0;
};

} // namespace korvel
