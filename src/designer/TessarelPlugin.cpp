/*
 * Makes the two label widgets, TTessarel and FormulaLabel, available in Qt Designer. A collection
 * object creates one description object per widget and hands out the list. Designer then asks each
 * for its name, palette group, icon and XML, and calls createWidget for the instances placed on a
 * form. The class name ties these together: name(), the class entries in domXml() and the type
 * that createWidget builds must agree, or Designer cannot match a form's widget to its plugin.
 */
#include "TessarelPlugin.h"

#include <QIcon>

#include "tessarel/FormulaLabel.h"
#include "tessarel/Tessarel.h"

TTessarelDesignerPlugin::TTessarelDesignerPlugin(QObject* parent) : QObject(parent) {}

QString TTessarelDesignerPlugin::name() const { return QStringLiteral("tessarel::TTessarel"); }

// Both plugins return the same string, so the two labels share one heading in the widget box;
// changing it in one place splits them.
QString TTessarelDesignerPlugin::group() const { return QStringLiteral("Tessarel"); }

QString TTessarelDesignerPlugin::toolTip() const { return QStringLiteral("Formatted-text label"); }

QString TTessarelDesignerPlugin::whatsThis() const
{
    return QStringLiteral("A label whose caption is one line of mark-up: <b>, <i>, <u>, <sup>, <sub>, "
                          "<font size face color>, &#N; and \\frac{{numerator}{denominator}}.");
}

// This path ends up in the #include of code generated from a form, so it must resolve in the
// projects that use the label; the header element in domXml() repeats it.
QString TTessarelDesignerPlugin::includeFile() const { return QStringLiteral("tessarel/Tessarel.h"); }

// A path starting with ":/" is read from Qt's compiled-in resources, not from disk.
QIcon TTessarelDesignerPlugin::icon() const { return QIcon(QStringLiteral(":/tessarel-designer/tessarel.png")); }

// With false, Designer does not accept other widgets dropped into the label.
bool TTessarelDesignerPlugin::isContainer() const { return false; }

QWidget* TTessarelDesignerPlugin::createWidget(QWidget* parent)
{
    // The parent is passed as the owner here, and SetParent below sets it a second time as the
    // surface to draw on; a null parent skips that step.
    auto* label = new tessarel::TTessarel(parent);
    // The label draws on the widget it is placed on; Designer's form and QUiLoader's
    // parent widget are that widget.
    if (parent)
        label->SetParent(parent);
    return label;
}

bool TTessarelDesignerPlugin::isInitialized() const { return FInitialized; }

// The flag only records that the call came; the form editor argument is not used, so a repeated
// call changes nothing.
void TTessarelDesignerPlugin::initialize(QDesignerFormEditorInterface*) { FInitialized = true; }

// A new label in a form, and how Designer edits its caption: plain text of one line,
// not translated (the caption is mark-up in the ANSI code page).
QString TTessarelDesignerPlugin::domXml() const
{
    // The caption is escaped for XML and reaches the label as E=mc<sup>2</sup>. stdset="0" makes
    // generated code set it through setProperty("caption", ...) instead of a setter named after
    // the property.
    return QStringLiteral(R"(<ui language="c++">
 <widget class="tessarel::TTessarel" name="tessarel">
  <property name="geometry">
   <rect><x>0</x><y>0</y><width>65</width><height>17</height></rect>
  </property>
  <property name="caption" stdset="0">
   <string notr="true">E=mc&lt;sup&gt;2&lt;/sup&gt;</string>
  </property>
 </widget>
 <customwidgets>
  <customwidget>
   <class>tessarel::TTessarel</class>
   <extends>QWidget</extends>
   <header location="global">tessarel/Tessarel.h</header>
   <propertyspecifications>
    <stringpropertyspecification name="caption" notr="true" type="singleline"/>
    <stringpropertyspecification name="fontName" notr="true" type="singleline"/>
   </propertyspecifications>
  </customwidget>
 </customwidgets>
</ui>
)");
}

FormulaLabelDesignerPlugin::FormulaLabelDesignerPlugin(QObject* parent) : QObject(parent) {}

QString FormulaLabelDesignerPlugin::name() const { return QStringLiteral("tessarel::FormulaLabel"); }

QString FormulaLabelDesignerPlugin::group() const { return QStringLiteral("Tessarel"); }

QString FormulaLabelDesignerPlugin::toolTip() const { return QStringLiteral("Formula label"); }

QString FormulaLabelDesignerPlugin::whatsThis() const
{
    return QStringLiteral("A label that shows one formula of Unicode mark-up, in its font and palette: <b>, <i>, "
                          "<u>, <sup>, <sub>, <font size face color>, &#N; and \\frac{{numerator}{denominator}}; "
                          "in the structured syntax (the default) also nested fractions, \\sqrt, accents, limits "
                          "and growing brackets. Its slot setMarkup(QString) takes the mark-up from a signal.");
}

QString FormulaLabelDesignerPlugin::includeFile() const { return QStringLiteral("tessarel/FormulaLabel.h"); }

QIcon FormulaLabelDesignerPlugin::icon() const { return QIcon(QStringLiteral(":/tessarel-designer/tessarel.png")); }

bool FormulaLabelDesignerPlugin::isContainer() const { return false; }

// Unlike TTessarel, this label needs no further call after construction.
QWidget* FormulaLabelDesignerPlugin::createWidget(QWidget* parent) { return new tessarel::FormulaLabel(parent); }

bool FormulaLabelDesignerPlugin::isInitialized() const { return m_initialized; }

void FormulaLabelDesignerPlugin::initialize(QDesignerFormEditorInterface*) { m_initialized = true; }

// A new label in a form. The mark-up is one line of text, not translated; colour,
// alignment, typesetting and syntax need nothing here: their types give Designer its
// editors (syntax a list of Classic and Structured).
QString FormulaLabelDesignerPlugin::domXml() const
{
    // No geometry is given here, unlike in the TTessarel form, so the initial size is not fixed by
    // this XML.
    return QStringLiteral(R"(<ui language="c++">
 <widget class="tessarel::FormulaLabel" name="formulaLabel">
  <property name="markup">
   <string notr="true">E = mc&lt;sup&gt;2&lt;/sup&gt;</string>
  </property>
 </widget>
 <customwidgets>
  <customwidget>
   <class>tessarel::FormulaLabel</class>
   <extends>QWidget</extends>
   <header location="global">tessarel/FormulaLabel.h</header>
   <propertyspecifications>
    <stringpropertyspecification name="markup" notr="true" type="singleline"/>
   </propertyspecifications>
  </customwidget>
 </customwidgets>
</ui>
)");
}

TessarelDesignerPlugins::TessarelDesignerPlugins(QObject* parent) : QObject(parent)
{
    // Each plugin gets the collection as its QObject parent and is deleted with it; the list
    // itself owns nothing.
    m_widgets = {new TTessarelDesignerPlugin(this), new FormulaLabelDesignerPlugin(this)};
}

QList<QDesignerCustomWidgetInterface*> TessarelDesignerPlugins::customWidgets() const { return m_widgets; }
