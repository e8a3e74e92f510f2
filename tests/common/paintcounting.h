#pragma once

// An item drawn with a painter that counts its drawings: a test sees whether the item drew a
// picture of its own at all, which its pixels alone cannot tell when it draws nothing visible.

#include <QPainter>

template <typename PaintedItem> class PaintCounting : public PaintedItem
{
public:
    using PaintedItem::PaintedItem;
    void paint(QPainter *painter) override
    {
        ++paints;
        PaintedItem::paint(painter);
    }
    int paints = 0;
};
