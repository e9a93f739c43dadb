#pragma once
// A channel's level meter as a value QML can hold: the host model hands it out, the level bars
// read the meter's bars through it. Two handles are equal when they share the meter.

#include <QMetaType>

#include <memory>

namespace velvane::audio {
class PlaybackSpectrum;
}  // namespace velvane::audio

namespace velvane::viewmodel {

struct SpectrumHandle {
    std::shared_ptr<audio::PlaybackSpectrum> spectrum;
    friend bool operator==(const SpectrumHandle& a, const SpectrumHandle& b) { return a.spectrum == b.spectrum; }
};

}  // namespace velvane::viewmodel

Q_DECLARE_METATYPE(velvane::viewmodel::SpectrumHandle)
