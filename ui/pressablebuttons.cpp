#include "pressablebuttons.h"

#include <QAbstractButton>
#include <QAccessibleWidget>
#include <QPushButton>

namespace {

// The widget's own interface already is an action interface.
class PressableButton : public QAccessibleWidget {
public:
    explicit PressableButton(QAbstractButton *button)
        : QAccessibleWidget(button, QAccessible::Button) {}

    QString text(QAccessible::Text t) const override {
        QString text = QAccessibleWidget::text(t);
        if (t == QAccessible::Name && text.isEmpty())
            text = QString(button()->text()).remove(QLatin1Char('&'));
        return text;
    }

    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        state.checkable = button()->isCheckable();
        state.checked = button()->isChecked();
        state.pressed = button()->isDown();
        return state;
    }

    QStringList actionNames() const override {
        QStringList names;
        if (button()->isEnabled())
            names << pressAction();
        return names + QAccessibleWidget::actionNames();
    }

    QStringList keyBindingsForAction(const QString &) const override { return {}; }

    // Toggle is not offered, but a client may still ask for it by name: it presses too.
    void doAction(const QString &action) override {
        if (!button()->isEnabled())
            return;
        if (action == pressAction() || action == toggleAction())
            button()->click();
        else
            QAccessibleWidget::doAction(action);
    }

private:
    QAbstractButton *button() const { return static_cast<QAbstractButton *>(object()); }
};

// Every push button, checkable or not: a button is asked for its interface as it is made,
// before the window definition makes it checkable, and the interface stays.
QAccessibleInterface *pressableButtonFor(const QString &className, QObject *object) {
    // Asked once for each class of the object's hierarchy, most derived first.
    auto *button = qobject_cast<QPushButton *>(object);
    if (!button || button->menu() || className != QLatin1String(object->metaObject()->className()))
        return nullptr;
    return new PressableButton(button);
}

} // namespace

void presentPushButtonsAsPressable() {
    static const bool installed = [] {
        QAccessible::installFactory(pressableButtonFor);
        return true;
    }();
    (void)installed;
}
