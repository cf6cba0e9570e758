// The docked panel base: a pop-up panel that hangs at a side of the main window, follows its
// moves while attached and stays where it is dropped once torn off.
#pragma once

#include "panels/resizeband.h"
#include "platform/message_ids.h"

#include <QDialog>
#include <QPointer>
#include <QRect>

#include <functional>
#include <initializer_list>
#include <vector>

namespace kv::app {

class CSlideSon : public QDialog {
public:
    // Sides and alignments of a docked panel.
    static constexpr int kSideBelow = 3;
    static constexpr int kAlignLeft = 0, kAlignCentre = 1, kAlignRight = 2;
    // Posted to the master when the panel closes by Enter or Escape.
    static constexpr unsigned kMsgPanelClosed = platform::msg::PanelClosed;

    // The master is the parent's parent (the main frame when the main view is the parent), or
    // the parent itself when it has none. The panel is created hidden.
    explicit CSlideSon(QWidget* parent);
    ~CSlideSon() override;

    QWidget* master() const { return master_; }
    int side() const { return side_; }
    void setSide(int side) { side_ = side; }
    int alignment() const { return alignment_; }
    void setAlignment(int alignment) { alignment_ = alignment; }
    bool attached() const { return attached_; }
    void setAttached(bool on) {
        attached_ = on;
        if (!on) tucked_ = false;
    }
    // Behind the master, where placeAt put it, until it slides in: shown, and seen by no one.
    bool tucked() const { return tucked_; }
    // How far below the master's bottom edge the attached panel hangs (others may hang above).
    int dockOffset() const { return dockOffset_; }
    void setDockOffset(int dy) { dockOffset_ = dy; }

    // Sizes the panel to the rectangle's size (its position does not matter), marks it attached
    // and puts it against the master's bottom edge, behind where it will slide to; shown
    // without activation.
    virtual void placeAt(int left, int top, int right, int bottom);
    // Puts the panel directly under the master at the alignment's x; shown without activation.
    virtual void slideIn();
    // The master moved or changed size: an attached panel follows it (as slideIn, on top),
    // kept inside the screen's available area; a torn-off panel stays where it is.
    virtual void reposition();

    // Hangs the attached, visible panels below the master in the order given: each at its
    // aligned x and at the least offset where it overlaps none of the panels placed before it.
    // Where that would leave the screen's available area, the panel goes where it fits
    // nearest that place, covering as little of the master as it can, never outside the area
    // and over none of the panels placed before it.
    static void stackDocked(std::initializer_list<CSlideSon*> panels);

    // Where a panel of that size goes inside area when its place below the master does not
    // fit: over none of the placed panels, over as little of the master as can be, and of
    // those places the nearest to the one wanted. Null when no place inside area is free.
    static QRect fitInside(const QRect& area, const QRect& master, QPoint wanted, QSize size,
                           const std::vector<QRect>& placed);
    // The available area of the screen the master rectangle lies on most.
    static QRect availableArea(const QRect& master);

    // The screen x the alignment gives a panel of width w against the master rectangle m.
    static int alignedX(int alignment, const QRect& m, int w);

    // Where the cursor is, in screen coordinates; tests replace it.
    using CursorSource = std::function<QPoint()>;
    static void setCursorSource(CursorSource source);
    static QPoint cursorPos();

    // The rubber band of an edge drag: moved while an edge label is dragged, and on release
    // turned into the panel's new place and size by the panel (its own size rules).
    void rubberBandMove(int code, QPoint globalPos);
    virtual void rubberBandRelease(int /*code*/) {}
    QRect rubberBand() const { return band_.rect(); }

protected:
    // Enter and Escape in the panel's dialog handling: tell the master, then close as usual.
    void accept() override;
    void reject() override;

    // A left-button press went down inside the panel (from the panel or one of its labels).
    void notePressInside() { pressedInside_ = true; }
    void clearPressInside() { pressedInside_ = false; }
    bool pressedInside() const { return pressedInside_; }
    // The mouse messages the panel's labels send: a press inside, an edge drag and its release.
    // True when message was one of them.
    bool onLabelMouse(unsigned message);

    ResizeBand band_;

    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    // Dragged away by the user: the panel is torn off.
    void moveEvent(QMoveEvent* event) override;

    QRect masterRect() const;
    void showWithoutActivation();
    // Moves the panel by our own hand (not a drag by the user).
    void placeTo(QPoint topLeft);

private:
    void tellMasterClosed();

    QPointer<QWidget> master_;
    int side_ = 1;
    int alignment_ = kAlignLeft;
    bool attached_ = false;
    bool tucked_ = false;
    bool pressedInside_ = false;
    int dockOffset_ = 0;
    QPoint placedPos_; // where our own placement put the panel; moves there never tear it off
};

} // namespace kv::app
