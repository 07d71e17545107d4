// The editor's and the standalone window's look: a dark palette with one
// warm-to-cool accent, the embedded typeface and drawings of the common controls.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The colours every drawing of the editor and the standalone window takes.
struct Palette
{
    static inline const juce::Colour background{ 0xff0c0b10 };
    static inline const juce::Colour panel{ 0xff15141b };
    static inline const juce::Colour raised{ 0xff1d1c25 };
    static inline const juce::Colour line{ 0xff2a2933 };
    static inline const juce::Colour muted{ 0xff7d7a88 };
    static inline const juce::Colour ink{ 0xfff2efea };
    static inline const juce::Colour violet{ 0xff7c6cff };
    static inline const juce::Colour pink{ 0xffff4d8d };
    static inline const juce::Colour amber{ 0xffffb000 };
    static inline const juce::Colour error{ 0xffff6b6b };

    // Amber at the left edge, pink in the middle, violet at the right edge,
    // horizontal whatever the area's height. Any thread; pure.
    static juce::ColourGradient accentGradient (juce::Rectangle<float> area);
};

// Fonts by height. JUCE 7 has no FontOptions: these are the one place that
// builds a font from a height, so a later JUCE changes only them.
juce::Font fontOfHeight (float height);                                      // names no typeface
juce::Font fontOfHeight (const juce::Typeface::Ptr& typeface, float height); // that typeface
juce::Font monospacedFont (float height);                                    // the platform's monospace, plain

// A menu's background and outline: rounded where the menu's window can be see-through,
// square where it cannot and JUCE fills the window's corners before drawing it. Draws only.
void paintMenuBackground (juce::Graphics&, int width, int height, bool seeThroughWindow);

class VessaroLookAndFeel : public juce::LookAndFeel_V4
{
public:
    // Message thread.
    VessaroLookAndFeel();
    ~VessaroLookAndFeel() override;

    // The embedded typeface at `height` pixels. Message thread.
    juce::Font makeFont (float height) const;

    // Every font asked about comes out in the embedded typeface.
    juce::Typeface::Ptr getTypefaceForFont (const juce::Font&) override;

    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour,
                               bool isHighlighted, bool isDown) override;
    juce::Font getTextButtonFont (juce::TextButton&, int buttonHeight) override;
    void drawButtonText (juce::Graphics&, juce::TextButton&, bool isHighlighted, bool isDown) override;
    void drawToggleButton (juce::Graphics&, juce::ToggleButton&, bool isHighlighted, bool isDown) override;

    void fillTextEditorBackground (juce::Graphics&, int width, int height, juce::TextEditor&) override;
    void drawTextEditorOutline (juce::Graphics&, int width, int height, juce::TextEditor&) override;

    void drawPopupMenuBackground (juce::Graphics&, int width, int height) override;
    void preparePopupMenuWindow (juce::Component& menuWindow) override;
    juce::Font getPopupMenuFont() override;
    void getIdealPopupMenuItemSize (const juce::String& text, bool isSeparator, int standardMenuItemHeight,
                                    int& idealWidth, int& idealHeight) override;

    void drawComboBox (juce::Graphics&, int width, int height, bool isButtonDown,
                       int buttonX, int buttonY, int buttonW, int buttonH, juce::ComboBox&) override;
    juce::Font getComboBoxFont (juce::ComboBox&) override;
    void positionComboBoxText (juce::ComboBox&, juce::Label&) override;

    void drawLabel (juce::Graphics&, juce::Label&) override;
    juce::Font getLabelFont (juce::Label&) override;

    void drawLinearSlider (juce::Graphics&, int x, int y, int width, int height,
                           float sliderPos, float minSliderPos, float maxSliderPos,
                           juce::Slider::SliderStyle, juce::Slider&) override;
    void drawRotarySlider (juce::Graphics&, int x, int y, int width, int height,
                           float sliderPos, float rotaryStartAngle, float rotaryEndAngle, juce::Slider&) override;
    juce::Label* createSliderTextBox (juce::Slider&) override;

    // The process's one embedded typeface, shared by every look and feel; null when the font failed to load.
    juce::Typeface::Ptr typeface;

    // Told of every menu window drawn with this look as it is made, so the window that owns
    // the look knows the menus opened from inside it. Message thread.
    std::function<void (juce::Component& menuWindow)> onMenuWindow;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VessaroLookAndFeel)
};
