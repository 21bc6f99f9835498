#pragma once
// The rows of the welcome's language drop-down: every language the program speaks, in the
// order of the language enumeration, each with its tag, its short code and its own name
// (the tag while that language is not loaded). There is no row for the device's language:
// with no stored language the collapsed control shows the row of the language in use.
// Stores nothing; the choice goes to whoever placed the picker.

#include <QtQml/qqmlregistration.h>

#include <QAbstractListModel>
#include <QString>
#include <vector>

#include "translations/locale_state.hpp"

namespace qv::shell {

class LanguagePickerModel : public QAbstractListModel {
  Q_OBJECT
  QML_ELEMENT
  // The stored language's tag; empty while the device's language is followed.
  Q_PROPERTY(QString selectedTag READ selectedTag WRITE setSelectedTag NOTIFY selectionChanged)
  // The tag of the language the texts are shown in.
  Q_PROPERTY(QString interfaceTag READ interfaceTag WRITE setInterfaceTag NOTIFY selectionChanged)
  // The stored language's row; -1 when none is stored.
  Q_PROPERTY(int selectedIndex READ selectedIndex NOTIFY selectionChanged)
  // The row the collapsed control shows: the stored language's, else the one in use.
  Q_PROPERTY(int hintIndex READ hintIndex NOTIFY selectionChanged)
  Q_PROPERTY(QString hintCode READ hintCode NOTIFY selectionChanged)
  Q_PROPERTY(QString hintName READ hintName NOTIFY selectionChanged)
 public:
  enum Role { TagRole = Qt::UserRole + 1, CodeRole, NameRole };

  explicit LanguagePickerModel(QObject* parent = nullptr);

  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QHash<int, QByteArray> roleNames() const override;

  QString selectedTag() const { return selectedTag_; }
  void setSelectedTag(const QString& tag);
  QString interfaceTag() const { return interfaceTag_; }
  void setInterfaceTag(const QString& tag);
  int selectedIndex() const { return rowOf(selectedTag_); }
  int hintIndex() const;
  QString hintCode() const;
  QString hintName() const;

  // The tag of a row; empty for a row that does not exist.
  Q_INVOKABLE QString tagAt(int row) const;
  // Reads the names again (after the languages were loaded); only changed rows are told.
  Q_INVOKABLE void refreshNames();

 Q_SIGNALS:
  void selectionChanged();

 private:
  struct Row {
    i18n::AppLocale locale;
    QString tag;
    QString code;
    QString name;
  };
  int rowOf(const QString& tag) const;
  static QString nameOf(const Row& row);

  std::vector<Row> rows_;
  QString selectedTag_;
  QString interfaceTag_;
};

}  // namespace qv::shell
