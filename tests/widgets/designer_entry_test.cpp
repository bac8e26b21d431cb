// The Designer plugin as Designer and QUiLoader use it: both labels in the group
// "Tessarel", FormulaLabel's properties typed so that Designer offers its colour, enum and
// alignment editors, and a form that sets them read back.

#include <gtest/gtest.h>

#include <QBuffer>
#include <QDomDocument>
#include <QFileInfo>
#include <QMetaProperty>
#include <QPluginLoader>
#include <QUiLoader>
#include <QtUiPlugin/QDesignerCustomWidgetInterface>

#include <memory>

#include "tessarel/FormulaLabel.h"

using tessarel::Formula;
using tessarel::FormulaLabel;

namespace {

// Gives the plugin's root object as a collection of widget entries. It is null when the library
// does not load or its root object lacks that interface, since qobject_cast passes a null pointer
// through.
QDesignerCustomWidgetCollectionInterface* Plugins()
{
    // Static, so the library is loaded once, on the first call, and later calls get the same root
    // object.
    static QPluginLoader loader(QStringLiteral(DESIGNER_PLUGIN));
    return qobject_cast<QDesignerCustomWidgetCollectionInterface*>(loader.instance());
}

// Finds an entry by its exact class name, namespace included. Null stands for both a plugin that
// did not load and a name it does not offer, so callers assert on the result before using it. The
// entry stays the plugin's: nobody here deletes it.
QDesignerCustomWidgetInterface* Entry(const QString& name)
{
    if (!Plugins())
        return nullptr;
    for (QDesignerCustomWidgetInterface* entry : Plugins()->customWidgets())
        if (entry->name() == name)
            return entry;
    return nullptr;
}

} // namespace

TEST(DesignerEntry, BothLabelsInTheGroupTessarel)
{
    // Checked before the loop because Entry() returns null for a failed load too; here the two
    // causes stay apart.
    ASSERT_NE(Plugins(), nullptr);
    struct Case {
        const char* name;
        const char* header;
    };
    for (const Case& c : {Case{"tessarel::TTessarel", "tessarel/Tessarel.h"},
                          Case{"tessarel::FormulaLabel", "tessarel/FormulaLabel.h"}}) {
        SCOPED_TRACE(c.name);
        QDesignerCustomWidgetInterface* entry = Entry(QString::fromLatin1(c.name));
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->group(), QStringLiteral("Tessarel"));
        EXPECT_EQ(entry->includeFile(), QString::fromLatin1(c.header));
        EXPECT_FALSE(entry->isContainer());
        EXPECT_FALSE(entry->icon().isNull());
        QDomDocument dom;
        ASSERT_TRUE(dom.setContent(entry->domXml()));
        // The widget element must be a child of the document's root. With a bare widget element as
        // the root, firstChildElement() finds nothing, the attribute is empty and the comparison
        // fails.
        EXPECT_EQ(dom.documentElement().firstChildElement("widget").attribute("class"), entry->name());

        QWidget form;
        // Declared after the form, so it is destroyed first and removes itself from its parent's
        // children. In the other order the form would delete the label and the pointer would
        // delete it again.
        std::unique_ptr<QWidget> made(entry->createWidget(&form));
        ASSERT_NE(made, nullptr);
        EXPECT_EQ(made->parentWidget(), &form);
        // Designer saves the meta-object's class name into the form.
        EXPECT_EQ(QString::fromLatin1(made->metaObject()->className()), entry->name());
    }
}

TEST(DesignerEntry, FormulaLabelPropertiesHaveTheirTypedEditors)
{
    QDesignerCustomWidgetInterface* entry = Entry(QStringLiteral("tessarel::FormulaLabel"));
    ASSERT_NE(entry, nullptr);
    QWidget form;
    std::unique_ptr<QWidget> label(entry->createWidget(&form));
    // The plugin holds its own copy of the library: its class is known by name.
    ASSERT_TRUE(label->inherits("tessarel::FormulaLabel"));
    const QMetaObject* meta = label->metaObject();
    // An unknown name has index -1 and gives an invalid property, so the loop below first asserts
    // that each index is at least 0.
    auto property = [&](const char* name) { return meta->property(meta->indexOfProperty(name)); };
    for (const char* name : {"markup", "alignment", "typesetting", "syntax", "color"}) {
        SCOPED_TRACE(name);
        ASSERT_GE(meta->indexOfProperty(name), 0);
        EXPECT_TRUE(property(name).isWritable());
        EXPECT_TRUE(property(name).isDesignable());
        EXPECT_TRUE(property(name).hasNotifySignal());
    }
    EXPECT_EQ(property("markup").metaType(), QMetaType::fromType<QString>());
    EXPECT_EQ(property("color").metaType(), QMetaType::fromType<QColor>());
    EXPECT_TRUE(property("alignment").isFlagType());
    EXPECT_TRUE(property("typesetting").isEnumType());
    // isEnumType() is true for flags as well; only this second check tells a single choice from a
    // set of bits.
    EXPECT_FALSE(property("typesetting").isFlagType());
    const QMetaEnum typesetting = property("typesetting").enumerator();
    EXPECT_EQ(typesetting.keyCount(), 2);
    // keyToValue() gives -1 for a key it does not know, so these lines check the spelling of the
    // keys along with their values.
    EXPECT_EQ(typesetting.keyToValue("Classic"), int(Formula::Typesetting::Classic));
    EXPECT_EQ(typesetting.keyToValue("Fine"), int(Formula::Typesetting::Fine));
    // The syntax a list of two, the new label's the structured one.
    EXPECT_TRUE(property("syntax").isEnumType());
    const QMetaEnum syntax = property("syntax").enumerator();
    EXPECT_EQ(syntax.keyCount(), 2);
    EXPECT_EQ(syntax.keyToValue("Classic"), int(Formula::Syntax::Classic));
    EXPECT_EQ(syntax.keyToValue("Structured"), int(Formula::Syntax::Structured));
    EXPECT_EQ(label->property("syntax").value<Formula::Syntax>(), Formula::Syntax::Structured);
    // Designer's signal/slot editor lists the slot.
    EXPECT_GE(meta->indexOfSlot("setMarkup(QString)"), 0);
    EXPECT_GE(meta->indexOfSlot("clear()"), 0);
}

TEST(DesignerEntry, AFormSetsFormulaLabelPropertiesAsDesignerWritesThem)
{
    QByteArray ui = R"(<?xml version="1.0" encoding="UTF-8"?>
<ui version="4.0">
 <class>Form</class>
 <widget class="QWidget" name="Form">
  <property name="geometry"><rect><x>0</x><y>0</y><width>300</width><height>80</height></rect></property>
  <widget class="tessarel::FormulaLabel" name="formula">
   <property name="geometry"><rect><x>10</x><y>10</y><width>200</width><height>40</height></rect></property>
   <property name="markup"><string notr="true">x&lt;sup&gt;2&lt;/sup&gt;</string></property>
   <property name="alignment"><set>Qt::AlignRight|Qt::AlignBottom</set></property>
   <property name="typesetting"><enum>tessarel::Formula::Typesetting::Classic</enum></property>
   <property name="syntax"><enum>tessarel::Formula::Syntax::Classic</enum></property>
   <property name="color"><color><red>0</red><green>128</green><blue>255</blue></color></property>
  </widget>
 </widget>
 <customwidgets>
  <customwidget>
   <class>tessarel::FormulaLabel</class>
   <extends>QWidget</extends>
   <header location="global">tessarel/FormulaLabel.h</header>
  </customwidget>
 </customwidgets>
</ui>
)";
    QUiLoader loader;
    // Drops the default plugin directories, so that the class can come only from the directory
    // added next.
    loader.clearPluginPaths();
    // The loader takes a directory, whereas DESIGNER_PLUGIN names the library file, hence
    // absolutePath().
    loader.addPluginPath(QFileInfo(QStringLiteral(DESIGNER_PLUGIN)).absolutePath());
    // Asserted before loading: for a class it cannot create, the loader may fall back to the base
    // named in the form's extends element, here a plain QWidget.
    ASSERT_TRUE(loader.availableWidgets().contains(QStringLiteral("tessarel::FormulaLabel")));
    // The buffer reads the bytes of ui in place, so ui has to outlive it.
    QBuffer buffer(&ui);
    std::unique_ptr<QWidget> form(loader.load(&buffer));
    ASSERT_NE(form, nullptr) << qPrintable(loader.errorString());
    // Found by the name attribute of the form and held as a QWidget, because the properties are
    // all the test needs. The form owns it.
    auto* label = form->findChild<QWidget*>(QStringLiteral("formula"));
    ASSERT_NE(label, nullptr);
    // The form holds the mark-up escaped for XML, &lt;sup&gt;, and the property must hold it
    // unescaped. The values below differ from a new label's (left and vertically centred, Fine,
    // Structured, no colour), so reading them back proves that the form set them.
    EXPECT_EQ(label->property("markup").toString(), QStringLiteral("x<sup>2</sup>"));
    EXPECT_EQ(label->property("alignment").value<Qt::Alignment>(), Qt::AlignRight | Qt::AlignBottom);
    EXPECT_EQ(label->property("typesetting").value<Formula::Typesetting>(), Formula::Typesetting::Classic);
    EXPECT_EQ(label->property("syntax").value<Formula::Syntax>(), Formula::Syntax::Classic);
    EXPECT_EQ(label->property("color").value<QColor>(), QColor(0, 128, 255));
}
