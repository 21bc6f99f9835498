#include "shell/about/licence_list.hpp"

#include <gtest/gtest.h>

#include <set>

namespace qv::shell {
namespace {

// Every component the program ships or links has its licence text, taken from its packages:
// a words of its own licence is in it, so a wrong or empty file shows.
TEST(LicenceList, EveryShippedComponentHasItsLicenceText) {
  struct Case {
    const char* component;
    const char* licenceWords;
  };
  const Case cases[] = {
      {"Qt 6", "GNU LESSER GENERAL PUBLIC LICENSE"},
      {"Boost", "Boost Software License - Version 1.0"},
      {"OpenSSL", "Apache License"},
      {"ICU", "Permission is hereby granted, free of charge"},
      {"XCB", "Permission is hereby granted"},
      {"Noto fonts", "SIL OPEN FONT LICENSE"},
      {"Material Design icon font", "Apache License"},
  };
  const auto& components = licensedComponents();
  ASSERT_EQ(components.size(), std::size(cases));
  std::set<QString> names;
  for (const auto& component : components) {
    SCOPED_TRACE(component.name.toStdString());
    names.insert(component.name);
    EXPECT_FALSE(component.packages.isEmpty());
    EXPECT_FALSE(licenceParagraphs(component.text).isEmpty());
    // Each package's part begins with the package's name.
    EXPECT_TRUE(component.text.startsWith(component.packages.first()));
  }
  for (const auto& c : cases) {
    SCOPED_TRACE(c.component);
    const auto found = std::find_if(components.begin(), components.end(),
                                    [&](const auto& x) { return x.name == c.component; });
    ASSERT_NE(found, components.end());
    EXPECT_TRUE(found->text.contains(QString::fromUtf8(c.licenceWords), Qt::CaseInsensitive));
  }
}

TEST(LicenceList, TheTextsParagraphsForThePage) {
  EXPECT_EQ(licenceParagraphs("a\nb\n\n \n c \n\n\n"), (QStringList{"a\nb", "c"}));
  EXPECT_TRUE(licenceParagraphs("").isEmpty());
  LicenceList list;
  EXPECT_EQ(list.components().size(), static_cast<qsizetype>(licensedComponents().size()));
  EXPECT_FALSE(list.paragraphs(0).isEmpty());
  EXPECT_TRUE(list.paragraphs(-1).isEmpty());
  EXPECT_TRUE(list.paragraphs(99).isEmpty());
}

}  // namespace
}  // namespace qv::shell
