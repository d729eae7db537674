#pragma once
// What the display loop needs from a renderer: the encoded frame of a model, and a snapshot.

#include "core/midi/MIDIMessage.h"
#include "core/screen/ScreenModel.h"

#include <string>
#include <utility>

namespace korvel {

class FrameRenderer {
public:
    virtual ~FrameRenderer() = default;

    /// The Push display frame (327,680 encoded bytes) showing `model`. When `model` equals the
    /// one drawn last, the previous frame, without drawing. Valid until the next call.
    virtual const Bytes& render(const ScreenModel& model) = 0;
    /// Writes the picture drawn last to `path` as a PNG file, replacing any file there.
    /// False when it could not be written.
    virtual bool savePNG(const std::string& path) = 0;
};

/// Any renderer class with those two methods, owned and presented as a `FrameRenderer`.
template <class Renderer> class FrameRendererFor final : public FrameRenderer {
public:
    template <class... Args>
    explicit FrameRendererFor(Args&&... args) : renderer_(std::forward<Args>(args)...) {}

    const Bytes& render(const ScreenModel& model) override { return renderer_.render(model); }
    bool savePNG(const std::string& path) override { return renderer_.savePNG(path); }
    Renderer& renderer() { return renderer_; }

private:
    Renderer renderer_;
};

} // namespace korvel
