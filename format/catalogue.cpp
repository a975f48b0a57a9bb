/*
 * Maps item IDs to their texts and back over one fixed table in which position alone decides the
 * ID. Reordering entries or inserting one therefore renumbers items in both directions.
 */
#include "catalogue.h"

namespace quorvel {

const std::array<std::string_view, kItemCount> kCatalogue = {
    "01 购地卡", "02 换地卡", "03 换屋卡",   "04 开店卡",   "05 查封卡",     "06 拍卖卡", "07 拆屋卡",
    "08 怪兽卡", "09 机车卡", "10 汽车卡",   "11 遥控骰子", "12 乌龟卡",     "13 转向卡", "14 停留卡",
    "15 梦游卡", "16 冬眠卡", "17 路障卡",   "18 地雷卡",   "19 定时炸弹",   "20 飞弹卡", "21 请神符",
    "22 送神符", "23 保险卡", "24 免费卡",   "25 查税卡",   "26 均贫卡",     "27 均富卡", "28 抢夺卡",
    "29 陷害卡", "30 复仇卡", "31 嫁祸卡",   "32 免罪卡",   "33 黑卡",       "34 红卡",   "35 涨价卡",
    "36 天使卡", "37 同盟卡", "38 机器娃娃", "39 机器工人", "40 核子飞弹",   "41 研究所", "42 贸易中心",
    "43 饭店",   "44 巴哈卡", "45 电脑公司", "46 石油公司", "47 房地产公司", "48 公园",
};

std::optional<std::string_view> ItemText(int id)
{
    // Checked before the subtraction below, so that ID 0 cannot turn into a huge index.
    if (id < 1 || id > kItemCount)
        return std::nullopt;
    return kCatalogue[static_cast<std::size_t>(id - 1)];
}

std::optional<std::uint8_t> ItemId(std::string_view text)
{
    // A linear search; j + 1 is at most 48, so the cast to one byte loses nothing.
    for (std::size_t j = 0; j < kCatalogue.size(); ++j)
        if (kCatalogue[j] == text)
            return static_cast<std::uint8_t>(j + 1);
    return std::nullopt;
}

} // namespace quorvel
