// The export command's number cells: prices with every digit of their decimal or exactly N
// decimals, volume and open interest as stored, against tables of cases; the memo's texts are the
// cells' own.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>

#include "util/NumberMemo.h"
#include "util/StoredNumberCell.h"

namespace {

namespace cells = ClsUtilyCells;

// The writer returns the length of the text, so room needs no terminator. The array is sized at
// compile time for separators of up to four characters each and kMostDecimals decimals; a new case
// with longer separators needs a larger room.
std::string Price(double x, int32_t decimals, const char* dec = ".", const char* mig = "") {
  const cells::NumberSeparators s{dec, std::char_traits<char>::length(dec), mig,
                                  std::char_traits<char>::length(mig)};
  char room[cells::StoredNumberRoom(4, 4, cells::kMostDecimals)];
  return std::string(room, cells::WriteStoredPrice(room, x, decimals, s));
}

std::string Quantity(double x, const char* mig = "") {
  const cells::NumberSeparators s{".", 1, mig, std::char_traits<char>::length(mig)};
  char room[cells::StoredNumberRoom(1, 4, cells::kAutoDecimals)];
  return std::string(room, cells::WriteStoredQuantity(room, x, s));
}

TEST(StoredNumberCell, PricesWithEveryDigitOrNDecimals) {
  constexpr int32_t kAuto = cells::kAutoDecimals;
  struct Case {
    double x;
    int32_t decimals;
    const char* text;
  };
  const Case cases[] = {
      {0.00968, kAuto, "0.00968"},
      {516.4, kAuto, "516.4"},
      {12.34, kAuto, "12.34"},
      {102, kAuto, "102"},
      {0, kAuto, "0"},
      {-0.0, kAuto, "0"},
      {-1.5, kAuto, "-1.5"},
      {1234567, kAuto, "1234567"},
      {1.5e20, kAuto, "150000000000000000000"},
      {1.234567e-12, kAuto, "0.000000000001234567"},
      {0.1, kAuto, "0.1"},
      {static_cast<double>(12.34f), kAuto,
       "12.34000015258789"},  // no seven-digit value: the shortest
      {102, 2, "102.00"},
      {0.00968, 2, "0.01"},
      {0.865, 2, "0.86"},  // the decimal's half goes to the even digit
      {0.875, 2, "0.88"},
      {0.8651, 2, "0.87"},
      {9.995, 2, "10.00"},  // a carry into a new digit
      {0.996, 2, "1.00"},
      {0.004, 2, "0.00"},
      {-0.004, 2, "0.00"},  // zero as written has no sign
      {-0.006, 2, "-0.01"},
      {516.4, 0, "516"},
      {0.5, 0, "0"},
      {1.5, 0, "2"},
      {12.34, 6, "12.340000"},
      {std::numeric_limits<double>::quiet_NaN(), kAuto, "NaN"},
      {std::numeric_limits<double>::infinity(), 2, "Inf"},
      {-std::numeric_limits<double>::infinity(), kAuto, "-Inf"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Price(c.x, c.decimals), c.text) << c.x << " with " << c.decimals;
  }
  EXPECT_EQ(Price(1234567.5, kAuto, ",", "."), "1.234.567,5");
  EXPECT_EQ(Price(1234.5, 2, ",", "'"), "1'234,50");
  EXPECT_EQ(Price(0.5, 3, "<>", ""), "0<>500");
}

// A fraction held exactly by a single is written as that single's shortest decimal, unlike a
// price: 0.1f gives "0.1". A whole number keeps its exact digits instead: 152109410 reads back as
// the same single, yet "152109408" is expected.
TEST(StoredNumberCell, VolumesAndOpenInterestAsStored) {
  struct Case {
    double x;
    const char* text;
  };
  const Case cases[] = {
      {152109408.0, "152109408"},
      {4556700.5, "4556700.5"},
      {static_cast<double>(0.1f), "0.1"},  // the shortest decimal that reads back as the single
      {0, "0"},
      {-0.0, "0"},
      {-25, "-25"},
      {static_cast<double>(3.4028234663852886e38f), "340282346638528859811704183484516925440"},
      {1e301,
       "1000000000000000052504760255204420248704468581108159154915854115511802457988908195786371375"
       "0804478640437044438328838781769425232353604305756447921847867069828483872009265758037378302"
       "3379478809005936895323497079994508111903896764088007465274278014249457925878882005684283811"
       "56694721963868654594005401600"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Quantity(c.x), c.text) << c.x;
  }
  EXPECT_EQ(Quantity(152109408.0, ","), "152,109,408");
}

// The value a quantity cell writes, as a number (the Python module's columns): the cell's own
// digits read back, for fractional singles, whole values and values that are no single alike.
TEST(StoredNumberCell, AQuantitysValueIsTheNumberItsCellWrites) {
  const double cases[] = {static_cast<double>(0.1f),
                          4556700.5,
                          static_cast<double>(-2.675f),
                          static_cast<double>(1e-7f),
                          static_cast<double>(123.456f),
                          static_cast<double>(3.4e38f),
                          152109408.0,
                          0.1,
                          -25.0,
                          static_cast<double>(16777215.5f)};
  for (const double x : cases) {
    const double value = cells::StoredQuantityValue(x);
    EXPECT_EQ(value, std::stod(Quantity(x))) << x;
    // The same single either way.
    EXPECT_EQ(static_cast<float>(value), static_cast<float>(x)) << x;
  }
  EXPECT_EQ(cells::StoredQuantityValue(static_cast<double>(0.1f)), 0.1);
  EXPECT_TRUE(std::isnan(cells::StoredQuantityValue(std::numeric_limits<double>::quiet_NaN())));
  EXPECT_EQ(cells::StoredQuantityValue(std::numeric_limits<double>::infinity()),
            std::numeric_limits<double>::infinity());
}

TEST(StoredNumberCell, TheMemoGivesTheCellsOwnTexts) {
  auto memo = std::make_unique<cells::NumberMemo>();
  const cells::NumberSeparators s{".", 1, "", 0};
  // The third argument stands for the way of writing, here two decimals, and matches the calls in
  // the loop. They depend on the bound memo, so a failure stops the test.
  ASSERT_TRUE(cells::BindNumberMemo(*memo, s, cells::kStoredTexts + 2));
  uint64_t hits = 0;
  for (int round = 0; round < 2; ++round) {
    for (const double x : {0.00968, 516.4, 12.34, 9.995, -0.006}) {
      char room[cells::StoredNumberRoom(1, 0, 2)];
      const std::string text(room, cells::WriteStoredPriceRemembered(room, x, 2, s, *memo, hits));
      EXPECT_EQ(text, Price(x, 2)) << x;
    }
  }
  // The first round finds nothing and stores five texts; the second finds all five. The count also
  // shows that none of these values pushed another out.
  EXPECT_EQ(hits, 5u);
  // Bound to another way of writing, it forgets what it held.
  ASSERT_TRUE(cells::BindNumberMemo(*memo, s, cells::kStoredTexts + cells::kAutoDecimals));
  char room[cells::StoredNumberRoom(1, 0, cells::kAutoDecimals)];
  EXPECT_EQ(std::string(room, cells::WriteStoredPriceRemembered(room, 516.4, cells::kAutoDecimals,
                                                                s, *memo, hits)),
            "516.4");
  // 516.4 was held as "516.40" for two decimals. The text "516.4" and the unchanged count show
  // that this call was a miss after the rebinding.
  EXPECT_EQ(hits, 5u);
}

}  // namespace
