#pragma once
// RGBA colour with every channel a float on the scale 0..255 (255 = full intensity, opaque).
// Saved as one XML element with the attributes "r", "g", "b" and "a".

namespace pugi {
class xml_node;
}

namespace CoreMath {

class Colour {
public:
    constexpr Colour() = default;
    constexpr Colour(float r, float g, float b, float a) : r(r), g(g), b(b), a(a) {}
    // Starts as opaque white, then loads; an empty node leaves white.
    explicit Colour(const pugi::xml_node& node) { LoadFromData(node); }

    // A missing attribute reads as 0: an element without "a" loads a transparent colour.
    void LoadFromData(const pugi::xml_node& node);
    // Sets "r", "g", "b" and "a", replacing attributes of those names that the element already has.
    void SaveToData(pugi::xml_node& node) const;

    friend constexpr bool operator==(const Colour&, const Colour&) = default;

    float r = 255.0f;
    float g = 255.0f;
    float b = 255.0f;
    float a = 255.0f;
};

} // namespace CoreMath

// Constant-initialised, so they hold their values even for code that runs before main.
inline constexpr CoreMath::Colour kColourBlack{0.0f, 0.0f, 0.0f, 255.0f};
inline constexpr CoreMath::Colour kColourWhite{255.0f, 255.0f, 255.0f, 255.0f};
