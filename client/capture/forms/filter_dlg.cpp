/*
 * Builds the filter form by hand and carries the user's conditions between its controls, the
 * settings and the filter member. FormShow puts the saved values into the controls; the three
 * action buttons go to Finish, which copies the controls into filter, has StoreSettings write them
 * out from there, and accepts the dialog. Cancel leaves filter and settings as they were. Without
 * a settings object the form still works on its defaults, but stores nothing, the mask history
 * included.
 */
#include "client/capture/forms/filter_dlg.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include "client/core/conn.h"
#include "client/core/settings.h"
#include "client/dialogs/intf_text.h"
#include "common/app_settings.h"
#include "common/interface_language.h"
#include "common/string_functions.h"

namespace sorvane::capture::forms {

using client::IntfText;

namespace {

// The size comparisons: "any", "equals", "is less than", "is greater than".
void FillComparisons(QComboBox& combo, int chosen) {
  // The item's index is the value saved and later cast to FltSzType, so the order of the texts
  // must match that type. An out-of-range saved value is clamped: 7 selects the last item, -1 the
  // first.
  combo.clear();
  for (int32_t id = 361; id <= 364; ++id) combo.addItem(IntfText(id));
  combo.setCurrentIndex(std::clamp(chosen, 0, 3));
}

}  // namespace

// Controls are created without a parent; the layouts hand them to the dialog or its group box,
// which then own them. The comparison lists stay empty until FormShow fills them.
TFilterDlg::TFilterDlg(client::TConn& c, QWidget* parent) : TDlgForm(parent), conn(c) {
  setObjectName(QStringLiteral("FilterDlg"));
  setWindowTitle(tr("Filter"));
  rbAll = new QRadioButton(tr("&All"));
  rbAll->setObjectName(QStringLiteral("rbAll"));
  rbAll->setChecked(true);
  rbImage = new QRadioButton(tr("&Image files"));
  rbImage->setObjectName(QStringLiteral("rbImage"));
  rbFlash = new QRadioButton(tr("&Flash files"));
  rbFlash->setObjectName(QStringLiteral("rbFlash"));
  rbVideo = new QRadioButton(tr("&Video files"));
  rbVideo->setObjectName(QStringLiteral("rbVideo"));
  auto* kinds = new QButtonGroup(this);
  for (QRadioButton* button : {rbAll, rbImage, rbFlash, rbVideo}) kinds->addButton(button);
  cbURL = new QCheckBox(tr("Filter by &URL"));
  cbURL->setObjectName(QStringLiteral("cbURL"));
  editURL = new QComboBox;
  editURL->setObjectName(QStringLiteral("editURL"));
  editURL->setEditable(true);
  // Enter must not add the typed mask to the list; the history is extended in StoreSettings
  // instead.
  editURL->setInsertPolicy(QComboBox::NoInsert);
  cbSizes = new QCheckBox(tr("Filter by di&mensions"));
  cbSizes->setObjectName(QStringLiteral("cbSizes"));
  lblWidth = new QLabel(tr("Width:"));
  lblHeight = new QLabel(tr("Height:"));
  cbWidth = new QComboBox;
  cbWidth->setObjectName(QStringLiteral("cbWidth"));
  cbHeight = new QComboBox;
  cbHeight->setObjectName(QStringLiteral("cbHeight"));
  // Digits only, clamped to 0..9000.
  udImgWidth = new QSpinBox;
  udImgWidth->setObjectName(QStringLiteral("editImgWidth"));
  udImgHeight = new QSpinBox;
  udImgHeight->setObjectName(QStringLiteral("editImgHeight"));
  for (QSpinBox* box : {udImgWidth, udImgHeight}) {
    box->setRange(0, 9000);
    box->setGroupSeparatorShown(false);
  }
  cbUnDef = new QCheckBox(tr("Items with un&defined sizes correspond to this condition"));
  cbUnDef->setObjectName(QStringLiteral("cbUnDef"));
  auto* btnAddSel = new QPushButton(tr("A&dd to selection"));
  btnAddSel->setObjectName(QStringLiteral("btnAddSel"));
  // Enter in the form presses this button.
  btnAddSel->setDefault(true);
  auto* btnSel = new QPushButton(tr("Select &only"));
  btnSel->setObjectName(QStringLiteral("btnSel"));
  auto* btnUnSel = new QPushButton(tr("&Remove from selection"));
  btnUnSel->setObjectName(QStringLiteral("btnUnSel"));
  auto* btnCancel = new QPushButton(tr("Cancel"));
  btnCancel->setObjectName(QStringLiteral("btnCancel"));

  auto* apply = new QGroupBox(tr("Apply to"));
  auto* apply_layout = new QHBoxLayout(apply);
  for (QRadioButton* button : {rbAll, rbImage, rbFlash, rbVideo}) apply_layout->addWidget(button);
  auto* sizes = new QGridLayout;
  sizes->addWidget(lblWidth, 0, 0);
  sizes->addWidget(cbWidth, 0, 1);
  sizes->addWidget(udImgWidth, 0, 2);
  sizes->addWidget(lblHeight, 1, 0);
  sizes->addWidget(cbHeight, 1, 1);
  sizes->addWidget(udImgHeight, 1, 2);
  sizes->addWidget(cbUnDef, 2, 0, 1, 3);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(btnAddSel);
  buttons->addWidget(btnSel);
  buttons->addWidget(btnUnSel);
  buttons->addStretch();
  buttons->addWidget(btnCancel);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(apply);
  layout->addWidget(cbURL);
  layout->addWidget(editURL);
  layout->addWidget(cbSizes);
  layout->addLayout(sizes);
  layout->addLayout(buttons);

  // clicked is sent for the user's clicks and not for setChecked, so FormShow has to call
  // UpdateEnabled itself after loading.
  connect(cbURL, &QCheckBox::clicked, this, &TFilterDlg::UpdateEnabled);
  connect(cbSizes, &QCheckBox::clicked, this, &TFilterDlg::UpdateEnabled);
  connect(btnAddSel, &QPushButton::clicked, this, [this] { Finish(ftAdd); });
  connect(btnSel, &QPushButton::clicked, this, [this] { Finish(ftSel); });
  connect(btnUnSel, &QPushButton::clicked, this, [this] { Finish(ftRem); });
  connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

// Defined here because the header knows TStrHistoryList only by a forward declaration, and
// deleting it through unique_ptr needs the full type.
TFilterDlg::~TFilterDlg() = default;

void TFilterDlg::FormShow() {
  client::TSettings* sets = conn.sets;
  URLsHistory = std::make_unique<client::TStrHistoryList>(client::hlFilter, conn.ZQSrv);
  URLsHistory->ReadData();
  // Adding to an empty editable combo box puts the first entry into its edit field, so the saved
  // mask has to be set after this loop.
  for (const std::u16string& mask : *URLsHistory) editURL->addItem(QString::fromStdU16String(mask));
  if (sets) {
    // The numbers are the FltApplyTo values StoreSettings saves; anything but 1, 2 or 3 means all
    // kinds.
    const int kind = sets->GetInt(TAppSets::kFltApplyTo);
    (kind == 1 ? rbImage : kind == 2 ? rbFlash : kind == 3 ? rbVideo : rbAll)->setChecked(true);
    cbURL->setChecked(sets->GetBool(TAppSets::kFltByUrl));
    editURL->setEditText(QString::fromStdU16String(sets->GetStr(TAppSets::kFltUrl)));
    cbSizes->setChecked(sets->GetBool(TAppSets::kFltBySizes));
    udImgWidth->setValue(sets->GetInt(TAppSets::kFltWidth));
    udImgHeight->setValue(sets->GetInt(TAppSets::kFltHeight));
    cbUnDef->setChecked(sets->GetBool(TAppSets::kFltUndef));
  }
  // Outside the block above, as the lists need their texts even without settings.
  FillComparisons(*cbWidth, sets ? sets->GetInt(TAppSets::kFltWidthType) : 0);
  FillComparisons(*cbHeight, sets ? sets->GetInt(TAppSets::kFltHeightType) : 0);
  UpdateEnabled();
}

void TFilterDlg::UpdateEnabled() {
  editURL->setEnabled(cbURL->isChecked());
  for (QWidget* control : std::initializer_list<QWidget*>{lblWidth, cbWidth, udImgWidth, lblHeight,
                                                          cbHeight, udImgHeight, cbUnDef})
    control->setEnabled(cbSizes->isChecked());
}

void TFilterDlg::Finish(FltType action) {
  filter.flt = action;
  // The buttons exclude one another, so with the first three unchecked it is the video one.
  filter.FltApplyTo = rbAll->isChecked()     ? afAll
                      : rbImage->isChecked() ? afImage
                      : rbFlash->isChecked() ? afFlash
                                             : afVideo;
  filter.FltByUrl = cbURL->isChecked();
  filter.FltUrl = std::u16string(TrimView(editURL->currentText().toStdU16String()));
  filter.FltBySizes = cbSizes->isChecked();
  filter.FltWidthType = static_cast<FltSzType>(std::clamp(cbWidth->currentIndex(), 0, 3));
  filter.FltHeightType = static_cast<FltSzType>(std::clamp(cbHeight->currentIndex(), 0, 3));
  // Sizes are taken even when their box is unticked, so they come back the next time the form
  // opens; FltBySizes tells whether they count.
  filter.FltWidth = udImgWidth->value();
  filter.FltHeight = udImgHeight->value();
  filter.FltUndef = cbUnDef->isChecked();
  // Reads filter, not the controls, so it has to follow the assignments above.
  StoreSettings();
  accept();
}

void TFilterDlg::StoreSettings() {
  client::TSettings* sets = conn.sets;
  if (!sets) return;
  // The writes are bracketed by PauseSets and UnpauseSets; a return added between them would leave
  // the settings paused.
  sets->PauseSets();
  sets->SetIntIfNotChanged(TAppSets::kFltApplyTo, filter.FltApplyTo);
  sets->SetBoolIfNotChanged(TAppSets::kFltByUrl, filter.FltByUrl);
  sets->SetStrIfNotChanged(TAppSets::kFltUrl, filter.FltUrl);
  sets->SetBoolIfNotChanged(TAppSets::kFltBySizes, filter.FltBySizes);
  sets->SetIntIfNotChanged(TAppSets::kFltWidthType, filter.FltWidthType);
  sets->SetIntIfNotChanged(TAppSets::kFltWidth, filter.FltWidth);
  sets->SetIntIfNotChanged(TAppSets::kFltHeightType, filter.FltHeightType);
  sets->SetIntIfNotChanged(TAppSets::kFltHeight, filter.FltHeight);
  sets->SetBoolIfNotChanged(TAppSets::kFltUndef, filter.FltUndef);
  sets->UnpauseSets();
  // An empty mask is not worth remembering, and the list exists only once FormShow has run.
  if (!filter.FltUrl.empty() && URLsHistory) URLsHistory->AddItem(filter.FltUrl);
}

}  // namespace sorvane::capture::forms
