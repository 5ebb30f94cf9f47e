// Editor base: owns the editor's frame, forwards idle, draw and keys to it, and is
// what the frame and its controls reach as VSTGUIEditorInterface. CVSTGUITimer is the
// toolkit's timer; running timers fire from the frames' paint ticks.
#pragma once

#include "CBaseObject.h"
#include "CView.h"

#include <cstdint>

class CFrame;

struct EditorRect {
    std::int16_t top = 0;
    std::int16_t left = 0;
    std::int16_t bottom = 0;
    std::int16_t right = 0;
};

// The owner object an editor may report to; unused by the product's editors.
class AEffEditorOwner {
public:
    virtual ~AEffEditorOwner() = default;
    virtual void idle() {}
    virtual void beginEdit(std::int32_t) {}
    virtual void endEdit(std::int32_t) {}
};

class AEffEditor {
public:
    explicit AEffEditor(AEffEditorOwner* effect) : effect(effect) {}
    virtual ~AEffEditor() = default;
    virtual AEffEditorOwner* getEffect() { return effect; }
    virtual bool getRect(EditorRect** rect) = 0;
    virtual bool open(void* window)
    {
        systemWindow = window;
        return false;
    }
    virtual void close() { systemWindow = nullptr; }
    virtual bool isOpen() { return systemWindow != nullptr; }
    virtual void idle() {}

protected:
    AEffEditorOwner* effect = nullptr;
    void* systemWindow = nullptr;
};

class VSTGUIEditorInterface {
public:
    virtual void doIdleStuff() {}
    virtual std::int32_t getKnobMode() const { return 0; }
    virtual void beginEdit(std::int32_t) {}
    virtual void endEdit(std::int32_t) {}
    // Destroys the frame outright.
    virtual ~VSTGUIEditorInterface();

protected:
    CFrame* frame = nullptr;
};

class AEffGUIEditor : public AEffEditor, public VSTGUIEditorInterface {
public:
    explicit AEffGUIEditor(AEffEditorOwner* effect = nullptr) : AEffEditor(effect) {}
    ~AEffGUIEditor() override = default;

    bool getRect(EditorRect** out) override;
    void idle() override;
    virtual bool onKeyDown(CKeyCode& key);
    virtual bool onKeyUp(CKeyCode& key);
    virtual bool onWheel(float) { return false; }
    // The knob mode is one value for every editor of the process.
    virtual bool setKnobMode(std::int32_t mode);
    virtual void setParameter(std::int32_t, float) {}
    // Swapped edges are put in order; without an area the whole frame.
    virtual void draw(const EditorRect* area = nullptr);
    void doIdleStuff() override;
    std::int32_t getKnobMode() const override;
    void beginEdit(std::int32_t index) override;
    void endEdit(std::int32_t index) override;

    CFrame* getFrame() const { return frame; }

protected:
    EditorRect rect;
    bool inIdleStuff = false;
};

class CVSTGUITimer : public CBaseObject {
public:
    static const char timerFiredMessage[];

    CVSTGUITimer(CBaseObject* target, std::int32_t intervalMs);
    ~CVSTGUITimer() override;

    // Attaches a platform timer; true.
    virtual bool start();
    // True when a platform timer was attached.
    virtual bool stop();
    // False when the interval is unchanged.
    virtual bool setInterval(std::int32_t intervalMs);

    std::int32_t getInterval() const { return fireTime; }
    void setTarget(CBaseObject* target) { timerObject = target; }
    bool isRunning() const { return platformTimer != nullptr; }

    // Notifies every running timer whose interval has passed; the frames' paint ticks call it.
    static void fireDueTimers();

private:
    struct PlatformTimer;
    std::int32_t fireTime = 0;
    CBaseObject* timerObject = nullptr;
    PlatformTimer* platformTimer = nullptr;
};
