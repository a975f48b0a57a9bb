#pragma once

#include <cstdint>

#include <QString>

#include "catalogue.h"
#include "texts.h"

/// A player as the player list names it: 1P for row 0.
inline QString PlayerText(int row)
{
    return QString::number(row + 1) + QString::fromUtf8(texts::kPlayerRowSuffix);
}

/// Text of a hand slot's item as the hand list shows it: the catalogue entry, or a marker with the
/// ID for one it lacks.
inline QString CardText(std::uint8_t id)
{
    if (const auto text = quorvel::ItemText(id))
        return QString::fromUtf8(text->data(), static_cast<qsizetype>(text->size()));
    return QString::fromUtf8(texts::kUnknownItem) + QString::number(id);
}
