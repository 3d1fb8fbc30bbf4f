#pragma once

#include "ui/widgets/RowPoolView.h"

class QLabel;
class QToolButton;
namespace ui {
class Card;
}

// One card holder of the access list: card state, name and id, card number badge, the end of
// the membership and the assign button. Bound again whenever the list gives it another row.
class AccessMemberCard : public QWidget
{
    Q_OBJECT
public:
    explicit AccessMemberCard(QWidget *parent = nullptr);
    void bind(const Row &row);
    const Row &row() const { return m_row; }

Q_SIGNALS:
    // The card or its button was pressed.
    void assignRequested(const Row &row);

private:
    Row m_row;
    ui::Card *m_card;
    QLabel *m_icon;
    QLabel *m_name;
    QLabel *m_id;
    QLabel *m_badge;
    QLabel *m_date;
    QToolButton *m_action;
    QColor m_actionColor;
    // The looks last given (restyled only when they change).
    int m_enrolled = -1;
    int m_ended = -1;
};

// The card holders of the access list: a card per row in view, reused while scrolling.
class AccessMemberList : public RowPoolView
{
    Q_OBJECT
public:
    static constexpr int kCardHeight = 80; // the card's natural height: icon, padding and shadow
    static constexpr int kGap = 8;

    explicit AccessMemberList(QWidget *parent = nullptr);
    // The cards in view now, top to bottom (tests and the renderer).
    QList<AccessMemberCard *> cardsInView() const;

Q_SIGNALS:
    void assignRequested(const Row &row);

protected:
    QWidget *createRowWidget() override;
    void bindRowWidget(QWidget *widget, const Row &row) override;
    QString rowKey(const Row &row) const override;
};
