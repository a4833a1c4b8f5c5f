/*
 * Holds the interface texts in one process-wide table that starts from built-in English and is
 * overwritten, id by id, from a language file. SetLanguage and ReadLanguageFile fill an empty
 * table with English, then decode the file, parse it over strings and font, and keep its lines for
 * the forms. Readers take the global lock shared and return copies, while loading and clearing
 * take it exclusively. The program folder has a mutex of its own, because a path is built while
 * the global lock is already held. The English texts and the id names are constants and are read
 * without a lock.
 */
#include "common/interface_language.h"

#include <mutex>
#include <shared_mutex>
#include <vector>

#include "common/file_functions.h"
#include "common/string_functions.h"
#include "common/system_functions.h"
#include "platform/code_pages.h"

namespace sorvane {

namespace {

// Built-in English, one text per id. Line N of the table is id N.
constexpr std::u16string_view kEnglish[kInterfaceStringCount] = {
    u"Copy Current Page To ...",                                                            // 0
    u"Copy Current Folder To ...",                                                          // 1
    u"Move Current Page To ...",                                                            // 2
    u"Move Current Folder To ...",                                                          // 3
    u"A folder with this name already exists.",                                             // 4
    u"The page information is invalid. The folder will be restored.",                       // 5
    u"Do you want to delete?",                                                              // 6
    u"The item is damaged",                                                                 // 7
    u"The file that corresponds to the item is missing.",                                   // 8
    u"Varnholt Sorvane - ",                                                                 // 9
    u"Click here",                                                                          // 10
    u"Error - content is missing",                                                          // 11
    u"Search Results",                                                                      // 12
    u"There is a serious problem with Varnholt Sorvane. The server part is inaccessible.",  // 13
    u"Export to CHM",                                                                       // 14
    u"Export to MHT",                                                                       // 15
    u"Export to EXE",                                                                       // 16
    u"Export to HTML",                                                                      // 17
    u"Exporting: ",                                                                         // 18
    u"Error - the selection was not appended.",                                             // 19
    u"Save changes?",                                                                       // 20
    u"Error - changes not saved.",                                                          // 21
    u"Sorvane",                                                                             // 22
    u"Show or hide the Sorvane bar",                                                        // 23
    u"Save",                                                                                // 24
    u"Search",                                                                              // 25
    u"Search saved pages",                                                                  // 26
    u"AutoSave",                                                                            // 27
    u"Help",                                                                                // 28
    u"Sorvane help",                                                                        // 29
    u"Save to Default Folder",                                                              // 30
    u"&Sorvane Bar",                                                                        // 31
    u"&Show text labels",                                                                   // 32
    u"&Customize...",                                                                       // 33
    u"Other Folder...",                                                                     // 34
    u"Another version of Varnholt Sorvane is installed. Please reinstall the program.",     // 35
    u"&Contents",                                                                           // 36
    u"",                                                                                    // 37
    u"",                                                                                    // 38
    u"&Web Site",                                                                           // 39
    u"&User Forums",                                                                        // 40
    u"&About Varnholt Sorvane...",                                                          // 41
    u"This file already exists.",                                                           // 42
    u"%s already exists.",                                                                  // 43
    u"Imported Favorites",                                                                  // 44
    u"%s favorites imported.",                                                              // 45
    u"Varnholt Sorvane can save only http:, https: and file: pages.",                       // 46
    u"The chosen folder already contains an Sorvane Collection. Do you want use that "
    u"collection? If not, it will be deleted and replaced with your current collection.",  // 47
    u"Save Page",                                                                          // 48
    u"Re&quest a New Feature",                                                             // 49
    u"Folder:",                                                                            // 50
    u"URL:",                                                                               // 51
    u"Date:",                                                                              // 52
    u"Title:",                                                                             // 53
    u"Comment:",                                                                           // 54
    u"Do not &show this message again",                                                    // 55
    u"The following page was saved in the '%s' folder:",                                   // 56
    u"The AutoSave mode is on. All pages you browse are saved to the folder",              // 57
    u"To turn it off, click the AutoSave button.",                                         // 58
    u"Do you want to delete %s items?",                                                    // 59
    u"Copy Items To ...",                                                                  // 60
    u"Move Items To ...",                                                                  // 61
    u"Save Page As",                                                                       // 62
    u"Other...",                                                                           // 63
    u"Save",                                                                               // 64
    u"Saving the Page to Folder \"%s\"",                                                   // 65
    u"Downloading page %s from %s",                                                        // 66
    u"Downloading Web page",                                                               // 67
    u"Updating page %s from %s",                                                           // 68
    u"Updating Web page",                                                                  // 69
    u"Important",                                                                          // 70
    u"Review",                                                                             // 71
    u"Do not delete",                                                                      // 72
    u"Reference",                                                                          // 73
    u"Live",                                                                               // 74
    u"News",                                                                               // 75
    u"Favorite",                                                                           // 76
    u"Article",                                                                            // 77
    u"Company",                                                                            // 78
    u"Financial",                                                                          // 79
    u"Usergroup",                                                                          // 80
    u"Special",                                                                            // 81
    u"Shared",                                                                             // 82
    u"Private",                                                                            // 83
    u"Personal",                                                                           // 84
    u"High Priority",                                                                      // 85
    u"Low Priority",                                                                       // 86
    u"Questionable",                                                                       // 87
    u"Custom",                                                                             // 88
    u"Home page",                                                                          // 89
    u"Forum\\Newsgroup - Online Posting",                                                  // 90
    u"Full month name",                                                                    // 91
    u"Short month name",                                                                   // 92
    u"None",                                                                               // 93
    u"Title",                                                                              // 94
    u"URL",                                                                                // 95
    u"AccessDate",                                                                         // 96
    u"Author",                                                                             // 97
    u"Title of Complete Work",                                                             // 98
    u"Publication/Posting Date",                                                           // 99
    u"Editor",                                                                             // 100
    u"Translator",                                                                         // 101
    u"Name of the Forum",                                                                  // 102
    u"City published",                                                                     // 103
    u"Institution/Organization",                                                           // 104
    u"Custom field 1",                                                                     // 105
    u"Custom field 2",                                                                     // 106
    u"Custom field 3",                                                                     // 107
    u"Static Text",                                                                        // 108
    u"It is impossible to create such a file. Try another name.",                          // 109
    u"The file path is too long. Please choose a shorter path.",                           // 110
    u"Cannot create an Sorvane Collection in the folder that you have chosen. Try another "
    u"folder.",  // 111
    u"Cannot move the Sorvane Collection in the folder that you have chosen. Try another "
    u"folder.",                                                                        // 112
    u"There is not enough space on the disk that you have chosen. Try another disk.",  // 113
    u"The subfolder cannot be created. File path is too long.",                        // 114
    u"Auto Saved",                                                                     // 115
    u"Saved Items",                                                                    // 116
    u"Downloading...",                                                                 // 117
    u"Saving...",                                                                      // 118
    u"Printing...",                                                                    // 119
    u"Printing Web page",                                                              // 120
    u"Printing page %s from %s",                                                       // 121
    u"seconds",                                                                        // 122
    u"minutes",                                                                        // 123
    u"hours",                                                                          // 124
    u"unlimited",                                                                      // 125
    u"Elapsed Time:",                                                                  // 126
    u"Sorvane will redirect you to the saved page in a second. If this doesn't happen, it "
    u"could be because one of the following reasons:",                // 127
    u"- the page was moved or deleted;",                              // 128
    u"- the collection is not accessible;",                           // 129
    u"- the Sorvane server is not running;",                          // 130
    u"- a browser extension blocks the page.",                        // 131
    u"",                                                              // 132
    u"",                                                              // 133
    u"Please restart the browser.",                                   // 134
    u"",                                                              // 135
    u"",                                                              // 136
    u"Turn the AutoSave mode on to save all pages you are browsing",  // 137
    u"Turn the AutoSave mode off",                                    // 138
    u"Visit our Web site",                                            // 139
    u"",                                                              // 140
    u"",                                                              // 141
    u"",                                                              // 142
    u"",                                                              // 143
    u"",                                                              // 144
    u"",                                                              // 145
    u"",                                                              // 146
    u"",                                                              // 147
    u"To add command buttons, drag and drop commands onto a toolbar. To remove command "
    u"buttons, drag them off a Toolbar. Right-click on a button for more options.",  // 148
    u"Warning",                                                                      // 149
    u"Error",                                                                        // 150
    u"Information",                                                                  // 151
    u"Confirmation",                                                                 // 152
    u"&Yes",                                                                         // 153
    u"&No",                                                                          // 154
    u"OK",                                                                           // 155
    u"Cancel",                                                                       // 156
    u"New Folder",                                                                   // 157
    u"Download the link",                                                            // 158
    u"Download the item",                                                            // 159
    u"Please close Opera before importing its bookmarks.",                           // 160
    u"Cannot find %s",                                                               // 161
    u"Do you want to send the exception information to Varnholt?",                   // 162
    u"Failed creating CHM file.",                                                    // 163
    u"Export to HTML is not complete. Path is too long.",                            // 164
    u"Sorvane in Internet Explorer",                                                 // 165
    u"Save Page to File",                                                            // 166
    u"Save Images",                                                                  // 167
    u"Save Flash Files",                                                             // 168
    u"Save to File",                                                                 // 169
    u"Save Images",                                                                  // 170
    u"Save Flash Movies",                                                            // 171
    u"Type",                                                                         // 172
    u"Dimensions",                                                                   // 173
    u"Height",                                                                       // 174
    u"Width",                                                                        // 175
    u"px",                                                                           // 176
    u"Size",                                                                         // 177
    u"bytes",                                                                        // 178
    u"Saving files to \"%s\"",                                                       // 179
    u"Saving page to \"%s\"",                                                        // 180
    u"Downloading image %s from %s",                                                 // 181
    u"Downloading image",                                                            // 182
    u"&Download the link and save in the folder \"%s\"",                             // 183
    u"&Save clipboard contents in the folder \"%s\"",                                // 184
    u"&Append clipboard contents to the page \"%s\"",                                // 185
    u"Sorvane cannot show the saved page. Other MS Internet Explorer extensions may conflict "
    u"with Sorvane:",                                                        // 186
    u"Please disable other browser extensions and try again.",               // 187
    u"The saved page cannot be found.",                                      // 188
    u"The collection of the page is not open.",                              // 189
    u"Backup process was stopped.",                                          // 190
    u"No backup file.",                                                      // 191
    u"The destination disk may not have enough free disk space. Continue?",  // 192
    u"Backup file is damaged. It cannot be restored.",                       // 193
    u"Failed to create the exported file.",                                  // 194
    u"Export to HTML is not complete.",                                      // 195
    u"You may have not enough space on the selected disk.",                  // 196
    u"Disk is full.",                                                        // 197
    u"An error occured while extracting images.",                            // 198
    u"",                                                                     // 199
    u"&Reset",                                                               // 200
    u"&Delete",                                                              // 201
    u"&Name:",                                                               // 202
    u"Default Style",                                                        // 203
    u"Text Only (Always)",                                                   // 204
    u"Text Only (in Menus)",                                                 // 205
    u"Image and Text",                                                       // 206
    u"Begin a &Group",                                                       // 207
    u"&Customize...",                                                        // 208
    u"Your Sorvane Collection location is not accessible. Do you want to change the Collection "
    u"Folder?",                                                                         // 209
    u"Path is not accessible.",                                                         // 210
    u"Short description",                                                               // 211
    u"Save &page with Varnholt Sorvane",                                                // 212
    u"Save &image with Varnholt Sorvane",                                               // 213
    u"Save &selection with Varnholt Sorvane",                                           // 214
    u"Save &frame with Varnholt Sorvane",                                               // 215
    u"Varnholt Sorvane",                                                                // 216
    u"&Custom",                                                                         // 217
    u"Black",                                                                           // 218
    u"Maroon",                                                                          // 219
    u"Green",                                                                           // 220
    u"Olive",                                                                           // 221
    u"Navy",                                                                            // 222
    u"Purple",                                                                          // 223
    u"Teal",                                                                            // 224
    u"Gray",                                                                            // 225
    u"Silver",                                                                          // 226
    u"Red",                                                                             // 227
    u"Lime",                                                                            // 228
    u"Yellow",                                                                          // 229
    u"Blue",                                                                            // 230
    u"Fuchsia",                                                                         // 231
    u"Aqua",                                                                            // 232
    u"White",                                                                           // 233
    u"Other",                                                                           // 234
    u"Import from HTML",                                                                // 235
    u"Export to HTML",                                                                  // 236
    u"Select Folder",                                                                   // 237
    u"January",                                                                         // 238
    u"February",                                                                        // 239
    u"March",                                                                           // 240
    u"April",                                                                           // 241
    u"May",                                                                             // 242
    u"June",                                                                            // 243
    u"July",                                                                            // 244
    u"August",                                                                          // 245
    u"September",                                                                       // 246
    u"October",                                                                         // 247
    u"November",                                                                        // 248
    u"December",                                                                        // 249
    u"Jan",                                                                             // 250
    u"Feb",                                                                             // 251
    u"Mar",                                                                             // 252
    u"Apr",                                                                             // 253
    u"May",                                                                             // 254
    u"Jun",                                                                             // 255
    u"Jul",                                                                             // 256
    u"Aug",                                                                             // 257
    u"Sep",                                                                             // 258
    u"Oct",                                                                             // 259
    u"Nov",                                                                             // 260
    u"Dec",                                                                             // 261
    u"AutoSave &Mode",                                                                  // 262
    u"Ed&it Page...",                                                                   // 263
    u"&Update Page",                                                                    // 264
    u"&Update Pages In the Folder",                                                     // 265
    u"&Backup...",                                                                      // 266
    u"&Restore...",                                                                     // 267
    u"&Options...",                                                                     // 268
    u"&Citation Panel",                                                                 // 269
    u"&Folder View",                                                                    // 270
    u"Page &Icons",                                                                     // 271
    u"Close &Unused Folders",                                                           // 272
    u"Folder &Sort",                                                                    // 273
    u"&Thumbnails and Text",                                                            // 274
    u"T&humbnails",                                                                     // 275
    u"Te&xt",                                                                           // 276
    u"&Standard",                                                                       // 277
    u"&Custom",                                                                         // 278
    u"&None",                                                                           // 279
    u"By N&ame",                                                                        // 280
    u"By &Date",                                                                        // 281
    u"By &URL",                                                                         // 282
    u"D&escending",                                                                     // 283
    u"&Browse",                                                                         // 284
    u"&Save Page",                                                                      // 285
    u"Append &Selection",                                                               // 286
    u"&Paste...",                                                                       // 287
    u"Save P&age",                                                                      // 288
    u"&Print Page(s)...",                                                               // 289
    u"&New Folder",                                                                     // 290
    u"&Import",                                                                         // 291
    u"&Export",                                                                         // 292
    u"Send &To",                                                                        // 293
    u"&View",                                                                           // 294
    u"&Tools",                                                                          // 295
    u"M&ove To Folder...",                                                              // 296
    u"Co&py To Folder...",                                                              // 297
    u"Rena&me",                                                                         // 298
    u"R&emove",                                                                         // 299
    u"&Delete",                                                                         // 300
    u"&Find...",                                                                        // 301
    u"&Copy URL",                                                                       // 302
    u"Locate Tar&get",                                                                  // 303
    u"&Clear Search Results",                                                           // 304
    u"P&roperties...",                                                                  // 305
    u"Import &Favorites...",                                                            // 306
    u"Folder with pages from &disk...",                                                 // 307
    u"&Files from disk...",                                                             // 308
    u"To &CHM...",                                                                      // 309
    u"To &MHT...",                                                                      // 310
    u"To &EXE...",                                                                      // 311
    u"To &HTML...",                                                                     // 312
    u"Extract All &Images...",                                                          // 313
    u"&Mail Recipient...",                                                              // 314
    u"M&ail Recipient (As Attachment)...",                                              // 315
    u"Ma&il Recipient (As Link)...",                                                    // 316
    u"Microsoft &Word",                                                                 // 317
    u"M&ove",                                                                           // 318
    u"Co&py",                                                                           // 319
    u"Cancel",                                                                          // 320
    u"Move as &Child",                                                                  // 321
    u"Copy as &Child",                                                                  // 322
    u"Sa&ve Selection",                                                                 // 323
    u"&Append Selection",                                                               // 324
    u"Sa&ve Links From Selection",                                                      // 325
    u"With &Pictures",                                                                  // 326
    u"With&out Pictures",                                                               // 327
    u"With pictures",                                                                   // 328
    u"Without pictures",                                                                // 329
    u"Print subfolders",                                                                // 330
    u"Print all pages in subfolders",                                                   // 331
    u"Print only pages in the selected folder",                                         // 332
    u"Update subfolders",                                                               // 333
    u"Update all pages in subfolders",                                                  // 334
    u"Update only pages in the selected folder",                                        // 335
    u"Plugins",                                                                         // 336
    u"Run a plugin",                                                                    // 337
    u"Create New Folder",                                                               // 338
    u"&Folder name:",                                                                   // 339
    u"&Name:",                                                                          // 340
    u"To &XML...",                                                                      // 341
    u"&Plugins",                                                                        // 342
    u"Export to XML",                                                                   // 343
    u"Browse in New &Tab",                                                              // 344
    u"To X&BEL...",                                                                     // 345
    u"Export to XBEL",                                                                  // 346
    u"Import file from disk",                                                           // 347
    u"HTML Files|*.htm;*.html;*.phtml;*.shtml",                                         // 348
    u"Image Files|*.gif;*.bmp;*.png;*.jpg",                                             // 349
    u"All Files|*.*",                                                                   // 350
    u"",                                                                                // 351
    u"",                                                                                // 352
    u"",                                                                                // 353
    u"",                                                                                // 354
    u"Sorvane cannot show the saved page in this browser window.",                      // 355
    u"b",                                                                               // 356
    u"Kb",                                                                              // 357
    u"Mb",                                                                              // 358
    u"Gb",                                                                              // 359
    u"%s from %s",                                                                      // 360
    u"any",                                                                             // 361
    u"equal to",                                                                        // 362
    u"less than",                                                                       // 363
    u"greater than",                                                                    // 364
    u"It is impossible to save to the selected folder. Please choose another folder.",  // 365
    u"Add to Q&uick Folders",                                                           // 366
    u"Remove from Q&uick Folders",                                                      // 367
    u"Q&uick Folders",                                                                  // 368
    u"&Tree View",                                                                      // 369
    u"Show &Titles",                                                                    // 370
    u"Show U&RLs",                                                                      // 371
    u"S&how Dates",                                                                     // 372
    u"Go to Q&uick Folders",                                                            // 373
    u"&Undo",                                                                           // 374
    u"&Redo",                                                                           // 375
    u"Cu&t",                                                                            // 376
    u"&Copy",                                                                           // 377
    u"&Paste",                                                                          // 378
    u"Hyperl&ink...",                                                                   // 379
    u"&Picture...",                                                                     // 380
    u"Horizontal &Line",                                                                // 381
    u"&Find...",                                                                        // 382
    u"&Toolbars",                                                                       // 383
    u"&Bold",                                                                           // 384
    u"&Italic",                                                                         // 385
    u"&Underline",                                                                      // 386
    u"Align &Left",                                                                     // 387
    u"&Center",                                                                         // 388
    u"Align &Right",                                                                    // 389
    u"&Justify",                                                                        // 390
    u"&Numbering",                                                                      // 391
    u"B&ullets",                                                                        // 392
    u"&Decrease Indent",                                                                // 393
    u"Incr&ease Indent",                                                                // 394
    u"Su&perscript",                                                                    // 395
    u"&Subscript",                                                                      // 396
    u"St&yle",                                                                          // 397
    u"&Font",                                                                           // 398
    u"F&ont Size",                                                                      // 399
    u"&Save",                                                                           // 400
    u"&Print...",                                                                       // 401
    u"&Status Bar",                                                                     // 402
    u"&Standard Buttons",                                                               // 403
    u"F&ormatting Buttons",                                                             // 404
    u"&Customize...",                                                                   // 405
    u"&Show Formatting Marks",                                                          // 406
    u"&Date",                                                                           // 407
    u"&Time",                                                                           // 408
    u"&Highlight",                                                                      // 409
    u"Fon&t Color",                                                                     // 410
    u"Print Pre&view...",                                                               // 411
    u"E&xit",                                                                           // 412
    u"<< Hide Editor",                                                                  // 413
    u"Show Editor >>",                                                                  // 414
    u"",                                                                                // 415
    u"Right-click a folder below to add to Quick Folders",                              // 416
    u"The Sorvane server is out of memory. Please restart it.",                         // 417
    u"%s Pages, %s Folders",                                                            // 418
    u"Folder: %s",                                                                      // 419
    u"Title: %s",                                                                       // 420
    u"URL: %s",                                                                         // 421
    u"Saved: %s",                                                                       // 422
    u"&Home Page",                                                                      // 423
    u"Sorvane cannot show the saved page: the server does not answer.",                 // 424
    u"Sorvane cannot show the saved page because one of the program files is missing. Please "
    u"reinstall Sorvane.",                                          // 425
    u"",                                                            // 426
    u"Check for &New Version",                                      // 427
    u"New version detected:",                                       // 428
    u"Do you want to download and install it?",                     // 429
    u"You have the most recent version of",                         // 430
    u"Cannot to get information from the site. Please try later.",  // 431
    u"New URL mask:",                                               // 432
    u"Edit the URL mask:",                                          // 433
    u"",                                                            // 434
    u"",                                                            // 435
    u"Download Now",                                                // 436
    u"Please try to reinstall Varnholt Sorvane.",                   // 437
    u"Reinstall",                                                   // 438
    u"Browse onl&ine URL",                                          // 439
    u"&Address",                                                    // 440
    u"Set as &Thumbnail",                                           // 441
    u"Remove T&humbnail",                                           // 442
    u"Try to register Varnholt Sorvane again?",                     // 443
    u"New Collection",                                              // 444
    u"Open Collection",                                             // 445
    u"The chosen folder already contains an Sorvane Collection. Do you want use that "
    u"collection?",                                                                    // 446
    u"The collection was changed.",                                                    // 447
    u"Collection was not found in this folder",                                        // 448
    u"The AutoSave mode was turned off.",                                              // 449
    u"The page is being edited. Close the editor first.",                              // 450
    u"No collection is available. Please select another one in the Options dialog",    // 451
    u"Click here to open the Options dialog",                                          // 452
    u"Cannot open this collection. It is occupied by another application.",            // 453
    u"Do you want to remove the collection from the list?",                            // 454
    u"Do you also want to delete all saved items in this collection from the disk?",   // 455
    u"Co&llections",                                                                   // 456
    u"&New...",                                                                        // 457
    u"&Open...",                                                                       // 458
    u"Move to Collection",                                                             // 459
    u"Copy to Collection",                                                             // 460
    u"Not all pages were exported.",                                                   // 461
    u"Stop",                                                                           // 462
    u"Refresh",                                                                        // 463
    u"Pages",                                                                          // 464
    u"Search",                                                                         // 465
    u"About",                                                                          // 466
    u"Options",                                                                        // 467
    u"Cannot open the collection.",                                                    // 468
    u"No collection was found in this folder.",                                        // 469
    u"Skip",                                                                           // 470
    u"Copying",                                                                        // 471
    u"Moving",                                                                         // 472
    u"The update will be downloaded over a connection that is not secure. Continue?",  // 473
    u"The update from %s will be downloaded over a connection that is not secure. Continue?",  // 474
    u"Open in browser",                                    // 475
    u"Some elements were not saved because of errors",     // 476
    u"The folder cannot be created.",                      // 477
    u"&Save the link as a bookmark in the folder \"%s\"",  // 478
    u"Save as bookmark",                                   // 479
    u"Save as &Bookmark",                                  // 480
    u"Type:",                                              // 481
    u"Saved Page",                                         // 482
    u"Bookmark",                                           // 483
};

// The id names; empty for the ids that hold no text.
constexpr std::u16string_view kNames[kInterfaceStringCount] = {
    u"iCopyItemCaption",
    u"iCopyCatCaption",
    u"iMoveItemCaption",
    u"iMoveCatCaption",
    u"iCatNameBusy",
    u"iDelProblem",
    u"iDelAsk",
    u"iViewItemProblem",
    u"iViewItemAbsent",
    u"iGalleryTitle",
    u"iClickHere",
    u"ierSave",
    u"iSearchResults",
    u"ierZQServ",
    u"iExportToCHM",
    u"iExportToMHT",
    u"iExportToEXE",
    u"iExportToHTML",
    u"iExportCopying",
    u"ierAppend",
    u"iSaveAsk",
    u"ierSaveEdit",
    u"icBand",
    u"ihBand",
    u"icSave",
    u"icSearch",
    u"ihSearch",
    u"icAuto",
    u"icHelp",
    u"ihHelp",
    u"icDfSave",
    u"iZQBar",
    u"iShowText",
    u"iCustomize",
    u"iOtherFolder",
    u"iVerCollision",
    u"iContents",
    u"",
    u"",
    u"iWebSite",
    u"iForums",
    u"iAbout",
    u"iOverwritePrompt1",
    u"iOverwritePrompt2",
    u"iImpFavFolder",
    u"iCountFavs",
    u"iNonSupportedProtocol",
    u"iMoveBase",
    u"iSaveItem",
    u"iRequest",
    u"iGFolder",
    u"iGURL",
    u"iGDate",
    u"iGTitle",
    u"iGComment",
    u"iShowAgain",
    u"iSaveInSavedItems",
    u"iAutoSaveMsg1",
    u"iAutoSaveMsg2",
    u"iDelItems",
    u"iCopyItemsCaption",
    u"iMoveItemsCaption",
    u"iSaveItem2",
    u"iOther2",
    u"icSave2",
    u"iSaving",
    u"iURLSaverDS",
    u"iURLSaverD",
    u"iURLSaverUS",
    u"iURLSaverU",
    u"iMark1",
    u"iMark2",
    u"iMark3",
    u"iMark4",
    u"iMark5",
    u"iMark6",
    u"iMark7",
    u"iMark8",
    u"iMark9",
    u"iMark10",
    u"iMark11",
    u"iMark12",
    u"iMark13",
    u"iMark14",
    u"iMark15",
    u"iMark16",
    u"iMark17",
    u"iMark18",
    u"iCustomIcon",
    u"iCSName1",
    u"iCSName2",
    u"iFullMonthName",
    u"iShortMonthName",
    u"iNoneName",
    u"iFieldtitle",
    u"iFieldurl",
    u"iFieldad",
    u"iFieldf1",
    u"iFieldf4",
    u"iFieldpd",
    u"iFieldf5",
    u"iFieldf6",
    u"iFieldf8",
    u"iFieldf9",
    u"iFieldf11",
    u"iFieldc1",
    u"iFieldc2",
    u"iFieldc3",
    u"iFieldst",
    u"ierPath",
    u"ierLongPath",
    u"ierMoveBase1",
    u"ierMoveBase2",
    u"ierMoveBase3",
    u"ierCreateFolder",
    u"iAutoSaved",
    u"iSavedItems",
    u"iDownloadingItem",
    u"iSavingItem",
    u"iPrintingItem",
    u"iPrinter",
    u"iPrinterS",
    u"iSeconds",
    u"iMinuts",
    u"iHours",
    u"iUnlimited",
    u"iElapsedTime",
    u"iBHOProblem0",
    u"iBHOProblem1",
    u"iBHOProblem2",
    u"iBHOProblem3",
    u"iBHOProblem4",
    u"",
    u"",
    u"iBHOProblemS",
    u"",
    u"",
    u"iAutoHintOn",
    u"iAutoHintOff",
    u"iVisitWeb",
    u"",
    u"",
    u"",
    u"",
    u"",
    u"",
    u"",
    u"",
    u"iDlgCustHint",
    u"imtWarning",
    u"imtError",
    u"imtInformation",
    u"imtConfirmation",
    u"iMsgDlgYes",
    u"iMsgDlgNo",
    u"iMsgDlgOK",
    u"iMsgDlgCancel",
    u"iNewFolder",
    u"iDownLink",
    u"iDownItem",
    u"iCloseOpera",
    u"iCannotFind",
    u"iExceptMail",
    u"iexrChmFail",
    u"iexrHTMLPath",
    u"iZQIE",
    u"icToFile",
    u"icImage",
    u"icFlash",
    u"iSaveToFile",
    u"iSaveImages",
    u"iSaveFlashes",
    u"iType",
    u"iDimensions",
    u"iHeight",
    u"iWidth",
    u"iPx",
    u"iSize",
    u"iBytes",
    u"iSavingElements",
    u"iSavingExport",
    u"iURLSaverIS",
    u"iURLSaverI",
    u"iLinkFold",
    u"iItemFold",
    u"iAppend",
    u"iBHOProblem5",
    u"iBHOProblem6",
    u"iBHOProblem7",
    u"iBHOProblem8",
    u"ierBackup1",
    u"ierBackup2",
    u"iSmallRoom",
    u"iZipDamaged",
    u"iexrFail",
    u"iexrHTMLFail",
    u"iexrDisk",
    u"iexrDiskFull",
    u"iExtractProblem",
    u"",
    u"idxReset",
    u"idxDelete",
    u"idxName",
    u"idxDefaultStyle",
    u"idxTextOnlyAlways",
    u"idxTextOnlyMenus",
    u"idxImageandText",
    u"idxBeginGroup",
    u"idxCustomize",
    u"iBaseNoAccessable",
    u"iPathNoAccessable",
    u"iShortDescr",
    u"iCMSaveItem",
    u"iCMSaveImage",
    u"iCMSaveSel",
    u"iCMSaveFrame",
    u"iMessCaptPrefix",
    u"iCustom",
    u"iBlack",
    u"iMaroon",
    u"iGreen",
    u"iOlive",
    u"iNavy",
    u"iPurple",
    u"iTeal",
    u"iGray",
    u"iSilver",
    u"iRed",
    u"iLime",
    u"iYellow",
    u"iBlue",
    u"iFuchsia",
    u"iAqua",
    u"iWhite",
    u"iOther",
    u"iImportHTML",
    u"iExportHTML",
    u"iFolderBrowse",
    u"iLongMonthJan",
    u"iLongMonthFeb",
    u"iLongMonthMar",
    u"iLongMonthApr",
    u"iLongMonthMay",
    u"iLongMonthJun",
    u"iLongMonthJul",
    u"iLongMonthAug",
    u"iLongMonthSep",
    u"iLongMonthOct",
    u"iLongMonthNov",
    u"iLongMonthDec",
    u"iShortMonthJan",
    u"iShortMonthFeb",
    u"iShortMonthMar",
    u"iShortMonthApr",
    u"iShortMonthMay",
    u"iShortMonthJun",
    u"iShortMonthJul",
    u"iShortMonthAug",
    u"iShortMonthSep",
    u"iShortMonthOct",
    u"iShortMonthNov",
    u"iShortMonthDec",
    u"imAutoSave",
    u"imEditItem",
    u"imUpdate",
    u"imUpdate2",
    u"imBackup",
    u"imRestore",
    u"imOptions",
    u"imCitationPanel",
    u"imFolderView",
    u"imMark",
    u"imClsFold",
    u"imSort",
    u"imThumbText",
    u"imThumb",
    u"imText",
    u"imMark0",
    u"imMark1",
    u"imNone",
    u"imName",
    u"imDate",
    u"imURL",
    u"imReverse",
    u"imBrowse",
    u"imSave",
    u"imAppend",
    u"imPaste",
    u"imSave2",
    u"imPrint",
    u"imAddCat",
    u"imImport",
    u"imExport",
    u"imSendTo",
    u"imView",
    u"imTools",
    u"imMove2Folder",
    u"imCopy2Folder",
    u"imRename",
    u"imRemove",
    u"imDelete",
    u"imSearch",
    u"imCopyURL",
    u"imJump",
    u"imClearFinds",
    u"imProps",
    u"imImpFavs",
    u"imFromDisk",
    u"imItemFromDisk",
    u"imToCHM",
    u"imToMHT",
    u"imToEXE",
    u"imToHTM",
    u"imExtract",
    u"imToMail",
    u"imToMailAttach",
    u"imToMailLink",
    u"imToWord",
    u"imMove",
    u"imCopy",
    u"imCancel",
    u"imMChild",
    u"imCChild",
    u"imDDSel",
    u"imDDAppend",
    u"imDDLinks",
    u"imDDWithPict",
    u"imDDWithoutPict",
    u"imWithPict",
    u"imWithoutPict",
    u"iPrintSubFldCapt",
    u"iPrintSubFld",
    u"iNoPrintSubFld",
    u"iUpdSubFldCapt",
    u"iUpdSubFld",
    u"iNoUpdSubFld",
    u"icScripts",
    u"ihScripts",
    u"iNewFolderCapt",
    u"iFolderName",
    u"iNewName",
    u"imToXML",
    u"imScripts",
    u"iExportToXML",
    u"imBrowseInNewTab",
    u"imToXBEL",
    u"iExportToXBEL",
    u"iImportItemCaption",
    u"iImpFltHTML",
    u"iImpFltImage",
    u"iImpFltAll",
    u"",
    u"",
    u"",
    u"",
    u"iBHOProblem9",
    u"iBBytes",
    u"iKBytes",
    u"iMBytes",
    u"iGBytes",
    u"iItemFormat",
    u"iFltAny",
    u"iFltEqual",
    u"iFltLess",
    u"iFltGreater",
    u"iSaveOut",
    u"imAddFav",
    u"imRemoveFav",
    u"imSaveFav",
    u"imTreeView",
    u"imShowTitles",
    u"imShowURLs",
    u"imShowDates",
    u"imJumpTo",
    u"ieUndo",
    u"ieRedo",
    u"ieCut",
    u"ieCopy",
    u"iePaste",
    u"ieHyperlink",
    u"iePicture",
    u"ieHLine",
    u"ieFind",
    u"ieToolbars",
    u"ieBold",
    u"ieItalic",
    u"ieUnderline",
    u"ieAlignLeft",
    u"ieCenter",
    u"ieAlignRight",
    u"ieJustify",
    u"ieNumbering",
    u"ieBullets",
    u"ieDecIndent",
    u"ieIncIndent",
    u"ieSuperscript",
    u"ieSubscript",
    u"ieFontStyle",
    u"ieFontName",
    u"ieFontSize",
    u"ieSave",
    u"iePrint",
    u"ieStatusBar",
    u"ieStandardButtons",
    u"ieFormattingButtons",
    u"ieCustomize",
    u"ieShowMarks",
    u"ieDate",
    u"ieTime",
    u"ieHighlight",
    u"ieFontColor",
    u"iePrintPreview",
    u"ieExit",
    u"iHideEditor",
    u"iShowEditor",
    u"",
    u"iQFHelpStr",
    u"iZQServOutOfMemory",
    u"iCatContains",
    u"iReSave1",
    u"iReSave2",
    u"iReSave3",
    u"iReSave4",
    u"imHomePage",
    u"iBHOProblem10",
    u"iBHOProblem11",
    u"",
    u"iCheckUpdate",
    u"iNVDetect",
    u"iNVWantDown",
    u"iNVRecent",
    u"iNVNoData",
    u"iNewASBLMask",
    u"iEditASBLMask",
    u"",
    u"",
    u"iDownNow",
    u"iTryReinstall",
    u"iReinstall",
    u"imBrowseOriginal",
    u"ieAddress",
    u"imSetThumb",
    u"imRemoveThumb",
    u"iTryToRegister",
    u"iNewCollection",
    u"iOpenCollection",
    u"iFolderIsOccupied",
    u"iCollectionChanged",
    u"iNoCollectionHere",
    u"iAutoSaveOff",
    u"iIsEditorAlert",
    u"iNoCollection",
    u"iOptionsOpen",
    u"iCollectionBusy",
    u"iRemoveCollection",
    u"iDeleteCollection",
    u"imCollections",
    u"imNewCollection",
    u"imOpenCollection",
    u"imMove2Base",
    u"imCopy2Base",
    u"iexrMultiFail",
    u"iMsgDlgStop",
    u"iRefresh",
    u"iPagesTab",
    u"iSearchTab",
    u"iAboutTab",
    u"iOptionsTab",
    u"ierOpenBase",
    u"ierNoBaseInFolder",
    u"iMsgDlgSkip",
    u"iCopying",
    u"iMoving",
    u"iHTTPSUpdateWarning",
    u"iHTTPSUpdateWarning_s",
    u"imBrowseInBrowser",
    u"iElementsMultiFail",
    u"ierCreateSubFolder",
    u"iBookmarkFold",
    u"iToBookmark",
    u"imSaveAsBookmark",
    u"iGType",
    u"iPageHint",
    u"iBookmarkHint",
};

// The table, the font settings and the program-folder override; the table
// and font are guarded by the global multi-read lock.
struct TLanguageTables {
  // The index is the string id. The table is empty until the first load and after a clear, and it
  // can grow longer than the built-in English when a file supplies higher ids, so its size has to
  // be checked on each access instead of assuming kInterfaceStringCount.
  std::vector<std::u16string> Strings;
  // The name and size are set back to defaults at each file read before the file's own header keys
  // are applied; a clear replaces the whole value by a default-constructed one.
  TInterfaceFont Font;
  // The lines of the file last read, unchanged: the forms' sections are
  // read from them when a form is localized.
  std::vector<std::u16string> Lines;
  // Goes up by one for each file read and each clear, under the exclusive lock. Code that has
  // built something from the table can remember the count and rebuild when it differs. A read that
  // finds no file leaves it as it was.
  uint64_t Loads = 0;
  // Guards ProgramFolder alone. SetLanguage builds the file path while it holds the global lock
  // exclusively, so reading the folder must not ask for that lock again. The order is global lock
  // first, then this one; nothing here takes the global lock while holding this mutex, and a
  // change that did so could deadlock with SetLanguage.
  std::mutex FolderLock;
  // Empty means no override, and the module folder is used. Otherwise it ends with "/", which
  // SetLanguageProgramFolder sees to, so file names can be appended directly.
  std::u16string ProgramFolder;
};

// The tables live in a function-local static, which C++ constructs once, on the first call, even
// when several threads arrive together. The reference itself is handed out without a lock: each
// caller has to take the lock that belongs to the field before touching it.
TLanguageTables& Tables() {
  static TLanguageTables tables;
  return tables;
}

// Gives the override when one is set, else the folder of the running module. It takes just the
// folder mutex, so it may be called with or without the global lock held. The result is a copy,
// made before the mutex is released, so a later change of the override does not affect it.
std::u16string ProgramFolder() {
  TLanguageTables& tables = Tables();
  {
    std::lock_guard lock(tables.FolderLock);
    if (!tables.ProgramFolder.empty()) return tables.ProgramFolder;
  }
  // Reached after the inner block has ended, so the folder mutex is no longer held while the
  // system information is fetched.
  return SystemInfo().ModuleFolder;
}

// Counts the space and every code unit below it as blank, which takes in tabs, carriage returns
// and other control characters. Wider blanks such as the no-break space (U+00A0) are above the
// limit and stay part of a text.
bool IsBlank(char16_t ch) {
  return ch <= u' ';
}

// Removes blanks at the front and leaves those at the end, since trailing spaces in a language
// file may belong to the text. A line of blanks gives an empty view, because start then equals the
// size and substr accepts that. The result points into the caller's text and is valid no longer
// than that text.
std::u16string_view TrimLeft(std::u16string_view text) {
  size_t start = 0;
  while (start < text.size() && IsBlank(text[start])) ++start;
  return text.substr(start);
}

// A decimal number, optionally signed, with nothing else. Values beyond the
// id bound are clamped above it, so they are recognised and ignored.
bool ParseNumber(std::u16string_view text, int64_t& value) {
  // Blanks around the number are dropped first, so "12 = text" gives id 12 although its key part
  // is "12 ".
  text = TrimView(text);
  bool negative = false;
  // One sign is taken and no more: "+5" gives 5, "-5" gives -5, and "--5" fails in the digit loop
  // because the second sign is not a digit.
  if (!text.empty() && (text[0] == u'-' || text[0] == u'+')) {
    negative = text[0] == u'-';
    text.remove_prefix(1);
  }
  // Refuses an empty text and also a lone sign, which is empty once the sign has been removed.
  // Without this check both would be read as 0 and would overwrite string 0.
  if (text.empty()) return false;
  int64_t result = 0;
  // The loop goes on to the last character even after the value has passed the bound, so
  // "99999999999x" is still refused as not a number.
  for (char16_t ch : text) {
    if (ch < u'0' || ch > u'9') return false;
    // Growth stops once the value is above the bound, so it stays at or below ten times the bound
    // plus nine and a digit string of any length cannot overflow the 64-bit value. With a bound of
    // 1000, for example, "123456" runs 1, 12, 123, 1234 and stops there; 1234 is not the true
    // number, but it is above the bound, which is what the callers test.
    if (result <= kMaxInterfaceStringId) result = result * 10 + (ch - u'0');
  }
  // The output is written on success alone, so a failed call leaves the caller's value as it was.
  // "-0" comes out as 0 and therefore passes a test for negative ids.
  value = negative ? -result : result;
  return true;
}

// Reads a number from a header value. The fallback is returned for an empty value, for text that
// is not a number and for anything above the string id bound, because a value past the bound has
// been clamped by ParseNumber and is no longer the one written in the file. The test covers the
// upper side alone, so "-12" comes back as -12.
int32_t IntOr(std::u16string_view text, int32_t fallback) {
  int64_t value = 0;
  if (!ParseNumber(text, value) || value > kMaxInterfaceStringId) return fallback;
  return static_cast<int32_t>(value);
}

// Stores text as string id, extending the table with empty strings.
void StoreAt(std::vector<std::u16string>& strings, size_t id, std::u16string_view text) {
  // Extends the table just far enough to hold the id. With 3 strings and id 5 it grows to 6, and
  // ids 3 and 4 become empty strings, for which InterfaceText falls back to English. The caller
  // has to bound the id beforehand, since the table takes whatever size is asked for here.
  if (strings.size() <= id) strings.resize(id + 1);
  strings[id] = std::u16string(text);
}

// A header key line: key before the first "=" (or before a "." ahead of it).
void ApplyHeaderKey(std::u16string_view line, TInterfaceFont& font) {
  // The first "=" divides the line, so the value may itself contain more of them. A line without
  // one is ignored, which lets free text stand outside the strings section.
  size_t equal = line.find(u'=');
  if (equal == std::u16string_view::npos) return;
  std::u16string_view key = line.substr(0, equal);
  // The dot is looked for in the key part alone, so a dot inside the value does no harm.
  // "Font.Name=Arial" gives key "Font" and value "Arial", and "Font=A.B" keeps the value "A.B".
  size_t dot = key.find(u'.');
  if (dot != std::u16string_view::npos) key = key.substr(0, dot);
  std::u16string_view value = line.substr(equal + 1);
  // Keys are compared exactly, with case and without trimming: "font=Arial" and "Font =Arial"
  // match nothing and are passed over. Numeric values are trimmed by ParseNumber, while a font
  // name is stored just as it follows the "=". A key given twice takes effect twice, so the later
  // line wins.
  if (key == u"Charset") {
    font.Charset = IntOr(value, 1);
  } else if (key == u"Font") {
    // Systems of this age render the newer interface font; "Tahoma" would
    // undo that.
    if (!(IsVistaOrLater() && value == u"Tahoma")) font.Name = std::u16string(value);
  } else if (key == u"FontSize") {
    // A size that cannot be read becomes 0 and does not keep the default that was set before
    // parsing; leaving the key out keeps that default.
    font.Size = IntOr(value, 0);
  }
}

// Reads the decoded file over strings and font. Stops quietly at the first
// line it cannot take (a string number that is not a number or below 0).
void ParseLanguageText(std::u16string_view text, std::vector<std::u16string>& strings,
                       TInterfaceFont& font) {
  // False at the start, so the lines ahead of the first section heading are read as header keys.
  // It follows the latest heading: true within [Strings] and false in other sections.
  bool in_strings = false;
  // Set by an "[Intl File" line to drop the one line after it, whatever that line contains.
  bool skip_next = false;
  // The id that the next plain line will take. It starts again at 0 at each section heading and
  // continues from a numbered line's id plus one. For example, "10=Hier", "Fehler" and then
  // "20=Ende" fill ids 10, 11 and 20.
  int64_t counter = 0;
  size_t pos = 0;
  // Walks the text line by line as views into it, without copying. Whatever has been stored when
  // the function returns early stays in the table, so a file that goes wrong halfway still
  // contributes the strings before that point.
  while (pos < text.size()) {
    size_t end = text.find(u'\n', pos);
    // A last line without a line break runs to the end of the text. The position then becomes one
    // past the size, which ends the loop.
    if (end == std::u16string_view::npos) end = text.size();
    std::u16string_view raw = text.substr(pos, end - pos);
    pos = end + 1;
    // Lines are divided at "\n", so a file with "\r\n" endings leaves a "\r" at the end of each
    // line. It has to go, or it would become part of the string or font name.
    if (!raw.empty() && raw.back() == u'\r') raw.remove_suffix(1);
    // Comes before every other test, so the skipped line is not examined: a blank line, a comment
    // or even a section heading in that place is consumed and has no effect.
    if (skip_next) {
      skip_next = false;
      continue;
    }
    std::u16string_view line = TrimLeft(raw);
    // Blank lines and comment lines do not advance the counter, so they can be put between plain
    // strings without shifting the ids. It also means a plain line can neither be empty nor begin
    // with one of these marks: such a text needs the numbered form, as in "5=#1" or "37=".
    if (line.empty() || line[0] == u';' || line[0] == u'#' || StartsWith(line, u"---")) continue;
    // Has to be tested before the general "[" case, which would otherwise take this line for a
    // section heading and reset the section state and the counter. Here both are left as they
    // were. The closing part of the line is not checked, so anything may follow the opening words.
    if (StartsWith(line, u"[Intl File")) {
      skip_next = true;
      continue;
    }
    // Any other line beginning with "[" is a heading, also inside the strings section. A text that
    // really starts with a bracket has to be written in numbered form, as in "12=[none]".
    if (line[0] == u'[') {
      // The name must match exactly, with case and inner spaces, so "[strings]" or "[ Strings ]"
      // closes the strings section instead of opening it. A missing "]" is accepted, because
      // GetBracketText then takes the rest of the line.
      in_strings = GetBracketText(line) == u"Strings";
      // A second [Strings] section starts at id 0 again, so its plain lines overwrite those of the
      // first.
      counter = 0;
      continue;
    }
    // Outside [Strings] the lines go to ApplyHeaderKey, which passes over those without "=" and
    // those with a key it does not know. The forms' sections are not interpreted here; their lines
    // are kept whole in Lines by ReadLanguageFileLocked.
    if (!in_strings) {
      ApplyHeaderKey(line, font);
      continue;
    }
    // Both positions are taken from the whole line, since it is their order that tells a numbered
    // string from a plain text that happens to contain "=".
    size_t equal = line.find(u'=');
    size_t dot = line.find(u'.');
    // A line is numbered when it has "=" and no dot before it. "12=Save" and "12=Wait. Done" are
    // numbered, the second because its dot comes after the "=". "See v1.0 = new" has its dot first
    // and is stored as a plain text. A plain text with "=" and no earlier dot, such as "a=b", is
    // taken as numbered, fails as a number and ends the reading, so it must be written with its
    // id.
    bool numbered =
        equal != std::u16string_view::npos && (dot == std::u16string_view::npos || dot > equal);
    if (!numbered) {
      // A plain line: the next string in order.
      if (counter <= kMaxInterfaceStringId) {
        // Here the counter is at most the table's size. It starts at 0, StoreAt makes the table at
        // least id + 1 long before the counter is set to that value, and each plain line that
        // advances it has stored a string. So a counter not below the size is equal to it, and
        // appending puts the text at exactly that id.
        if (static_cast<size_t>(counter) < strings.size()) {
          strings[static_cast<size_t>(counter)] = std::u16string(line);
        } else {
          // Reached when a file has more plain strings than the table already holds; the table
          // grows one string at a time up to the id bound.
          strings.emplace_back(line);
        }
      }
      // Advances even when the text was dropped for being past the bound, so the remaining plain
      // lines are dropped as well and do not slide into a lower id.
      ++counter;
      continue;
    }
    int64_t id = 0;
    // Ends the whole reading, not just this line. Since a bad number may mean that the ids after
    // it are off too, later strings keep the text they had, while the earlier ones stay replaced.
    // ReadLanguageFileLocked does not learn of it and still reports the file as read.
    if (!ParseNumber(line.substr(0, equal), id) || id < 0) return;
    // Ids past the bound would only grow the table: nothing reads them.
    if (id > kMaxInterfaceStringId) continue;
    // The value begins directly after the first "=", so leading spaces and further "=" signs in it
    // are kept: "7=  a=b" stores "  a=b". An empty value stores an empty string, for which
    // InterfaceText then shows the English text.
    StoreAt(strings, static_cast<size_t>(id), line.substr(equal + 1));
    // Lets plain lines continue after a numbered one: after "40=Eins" the next plain line becomes
    // string 41. An id past the bound has left the loop body earlier and does not move the
    // counter.
    counter = id + 1;
  }
}

// Letters, digits, underscore and hyphen, in ASCII alone. The set leaves out dots and both
// slashes, because a code is placed into a file name and must not bring in a folder or an
// extension of its own.
bool IsCodeChar(char16_t ch) {
  return (ch >= u'A' && ch <= u'Z') || (ch >= u'a' && ch <= u'z') || (ch >= u'0' && ch <= u'9') ||
         ch == u'_' || ch == u'-';
}

// Needs the global lock held for writing. It has to run before a file is read: a file usually
// replaces some ids, and those it leaves out should show English. Run afterwards, it would find
// the table filled by the file and do nothing, and the gaps would stay empty.
void FillEnglishWhenEmpty(std::vector<std::u16string>& strings) {
  if (!strings.empty()) return;
  // Copies the entire built-in table, including the empty texts of ids without one, so index and
  // id agree from the start.
  strings.assign(std::begin(kEnglish), std::end(kEnglish));
}

}  // namespace

// Gives the text in the current language exactly as stored, which may be empty. The result is a
// copy because the table can be replaced as soon as the shared lock is released; a view into it
// could then point at freed memory.
std::u16string InterfaceString(int32_t id) {
  std::shared_lock lock(GlobalMultiReadLock());
  const std::vector<std::u16string>& strings = Tables().Strings;
  // Covers a negative id, an id beyond the table and an empty table, in which every id is out of
  // range. The sign is tested first, because a negative number cast to size_t would turn into a
  // huge one.
  if (id < 0 || static_cast<size_t>(id) >= strings.size()) return {};
  return strings[static_cast<size_t>(id)];
}

// The current table size and not the number of built-in ids: 0 before the first load and after a
// clear, and more than kInterfaceStringCount once a file has added higher ids. Another thread may
// load a language after the return, so this is no substitute for the range check in
// InterfaceString.
int32_t InterfaceStringCount() {
  std::shared_lock lock(GlobalMultiReadLock());
  return static_cast<int32_t>(Tables().Strings.size());
}

// The form to use where a visible text is needed: an empty or absent translation is replaced by
// the English one. The shared lock has been released by the time the English table is read, which
// needs none. The result is still empty when the English text is empty too, as for id 37, or when
// the id is outside the built-in range.
std::u16string InterfaceText(int32_t id) {
  std::u16string text = InterfaceString(id);
  return text.empty() ? EnglishString(id) : text;
}

// Reads the built-in table and is not affected by the loaded language, so it works before any load
// and after a clear. The range test is against the built-in count, so an id that exists just in a
// language file gives an empty string.
std::u16string EnglishString(int32_t id) {
  if (id < 0 || id >= kInterfaceStringCount) return {};
  return std::u16string(kEnglish[id]);
}

// Joins the built-in texts into one, with line N holding id N counted from 0. The text is built on
// the first call, and C++ makes other threads wait for it; later calls return a view of the same
// string, which lasts as long as the program's static data.
std::u16string_view EnglishStringsText() {
  static const std::u16string text = [] {
    std::u16string joined;
    for (int32_t id = 0; id < kInterfaceStringCount; ++id) {
      // The break goes between texts and not after the last one, so the number of lines equals the
      // number of ids. Empty texts still take up a line, which keeps the later ids in step. For
      // the same reason a built-in text must not contain a line break itself.
      if (id > 0) joined += u"\r\n";
      joined += kEnglish[id];
    }
    return joined;
  }();
  return text;
}

// The view points into a constant table and stays valid for the whole run. An empty result stands
// both for an id out of range and for an id without a name, so it cannot be used to tell the two
// apart.
std::u16string_view InterfaceStringName(int32_t id) {
  if (id < 0 || id >= kInterfaceStringCount) return {};
  return kNames[id];
}

int32_t InterfaceStringIdByName(std::u16string_view name) {
  // Ids without a text have an empty name in the table, so without this test an empty name would
  // match the first of them, id 37, instead of giving -1.
  if (name.empty()) return -1;
  // A linear search over the built-in names that stops at the first match. The comparison is exact
  // and heeds case. If two ids were given the same name, the higher one could not be found by it.
  for (int32_t id = 0; id < kInterfaceStringCount; ++id) {
    if (kNames[id] == name) return id;
  }
  return -1;
}

// Returns to the state before any load: no language, no help file, no strings, no lines and a
// default font. Until the next load InterfaceString gives empty strings, while InterfaceText and
// EnglishString still give English.
void ClearInterfaceStrings() {
  // The language has to be emptied along with the table. SetLanguage returns early when the
  // current language equals its code, so with the old code left in place, choosing the same
  // language again would not fill the table.
  SetCurrentLanguage(u"");
  SetHelpFilePath(u"");
  std::unique_lock lock(GlobalMultiReadLock());
  // Removes the English base as well as the translation, so the next load begins with a fresh copy
  // of English and no text of the earlier language shows through.
  Tables().Strings.clear();
  Tables().Font = TInterfaceFont{};
  Tables().Lines.clear();
  // A clear changes what readers see just as a load does, so it is counted too; code that compares
  // the count would otherwise keep texts of the old language.
  ++Tables().Loads;
}

// Decides whether a code may become part of a file name: 1 to 16 characters, each accepted by
// IsCodeChar. "de", "pt-BR" and "zh_TW" pass; an empty code, "../x" and "de.int" do not. It tests
// the form alone and says nothing on whether such a language file exists.
bool IsValidLanguageCode(std::u16string_view code) {
  if (code.empty() || code.size() > 16) return false;
  for (char16_t ch : code) {
    if (!IsCodeChar(ch)) return false;
  }
  return true;
}

// Builds the bare file name, so "de" gives "zq_de.int". The code is not checked here;
// LanguageFilePath does that before it calls this.
std::u16string LangFileName(std::u16string_view code) {
  return u"zq_" + std::u16string(code) + u".int";
}

// The reverse of LangFileName: drops three characters and keeps what comes before the next dot, so
// "zq_de.int" gives "de". The three characters are not compared with "zq_", so the argument has to
// be a bare file name, without a folder, that is already known to follow the pattern.
std::u16string LangFromFileName(std::u16string_view file_name) {
  // A name of three characters or fewer has no code after the prefix. The test also keeps substr
  // from throwing on names shorter than that.
  if (file_name.size() <= 3) return {};
  std::u16string_view rest = file_name.substr(3);
  size_t dot = rest.find(u'.');
  // Without a dot the whole rest is the code: "zq_de" also gives "de". With several dots the first
  // one counts, so "zq_de.old.int" gives "de" as well.
  return std::u16string(dot == std::u16string_view::npos ? rest : rest.substr(0, dot));
}

// The one place where a language code turns into a path, and the code is checked first. With the
// program folder "/opt/app/" the code "de" gives "/opt/app/langs/zq_de.int". An empty result means
// a code of the wrong form or no known folder. The file need not exist; ReadLanguageFileLocked
// tests that.
std::u16string LanguageFilePath(std::u16string_view code) {
  if (!IsValidLanguageCode(code)) return {};
  std::u16string folder = ProgramFolder();
  if (folder.empty()) return {};
  return folder + u"langs/" + LangFileName(code);
}

// Sets where the language and help files are looked for, and an empty folder brings back the
// module folder. The strings already loaded stay as they are; the new folder is used the next time
// a path is built.
void SetLanguageProgramFolder(std::u16string_view folder) {
  TLanguageTables& tables = Tables();
  std::lock_guard lock(tables.FolderLock);
  tables.ProgramFolder = std::u16string(folder);
  // Adds the closing slash that the path builders rely on, so "/opt/app" and "/opt/app/" are
  // stored alike. An empty folder must stay empty: a lone "/" would count as an override that
  // names the root.
  if (!tables.ProgramFolder.empty() && tables.ProgramFolder.back() != u'/') {
    tables.ProgramFolder += u'/';
  }
}

// Returns what stands between the first "[" and the next "]", without trimming. "x [Strings] y"
// gives "Strings" and "[Strings" gives "Strings" too. A line without "[" gives an empty string,
// and so does "[]", so an empty result does not tell the two apart.
std::u16string GetBracketText(std::u16string_view line) {
  size_t open = line.find(u'[');
  if (open == std::u16string_view::npos) return {};
  std::u16string_view rest = line.substr(open + 1);
  // Looked for behind the opening bracket, so a stray "]" earlier in the line is not taken for the
  // closing one.
  size_t close = rest.find(u']');
  return std::u16string(close == std::u16string_view::npos ? rest : rest.substr(0, close));
}

// Divides a line of the form component.property=value. "Button1.Caption=Save=As" gives "Button1",
// "Caption" and "Save=As". Nothing is trimmed, so blanks around the signs remain in the parts.
TIntlLine SplitIntlLine(std::u16string_view line) {
  TIntlLine parts;
  size_t equal = line.find(u'=');
  // Without "=" the three parts stay empty, which is how a caller sees that the line is not an
  // assignment.
  if (equal == std::u16string_view::npos) return parts;
  std::u16string_view head = line.substr(0, equal);
  parts.Value = std::u16string(line.substr(equal + 1));
  // The dot is searched for in front of the "=" alone, so dots in the value do not matter. With
  // several dots the first one divides: "Panel.Font.Name=Arial" gives component "Panel" and
  // property "Font.Name".
  size_t dot = head.find(u'.');
  if (dot == std::u16string_view::npos) {
    // A key without a dot goes into Component and leaves Property empty, so such a line can be
    // told from one that names a property of a component.
    parts.Component = std::u16string(head);
  } else {
    parts.Component = std::u16string(head.substr(0, dot));
    parts.Property = std::u16string(head.substr(dot + 1));
  }
  return parts;
}

// Copies the entire list, so the caller can walk through it without holding the lock, even while
// another thread loads a language. It is better called once per form than once per component. The
// list is empty before the first file read and after a clear.
std::vector<std::u16string> TranslationLines() {
  std::shared_lock lock(GlobalMultiReadLock());
  return Tables().Lines;
}

// Compare the result for being different and not for a particular value. A thread that sees the
// count of a load also sees that load's strings, font and lines, because they are changed under
// the same exclusive lock.
uint64_t InterfaceLanguageLoads() {
  std::shared_lock lock(GlobalMultiReadLock());
  return Tables().Loads;
}

// Returns a copy, so name, size and charset come from one and the same state of the table.
TInterfaceFont GetInterfaceFont() {
  std::shared_lock lock(GlobalMultiReadLock());
  return Tables().Font;
}

// Turns the file's bytes into UTF-16 without a declared encoding. Bytes from 0x80 up that form
// valid UTF-8 are read as UTF-8, and otherwise the system's ANSI code page is used. For "é", the
// bytes C3 A9 pass as UTF-8, whereas a single E9 followed by an ASCII letter is not valid UTF-8
// and goes through the code page.
std::u16string DecodeLanguageFile(std::string_view bytes) {
  bool multi_byte = false;
  // The loop variable is unsigned on purpose: with a signed char, bytes from 0x80 up would be
  // negative and the comparison would not find them.
  for (unsigned char byte : bytes) {
    if (byte >= 0x80) {
      multi_byte = true;
      break;
    }
  }
  // Text in an ANSI code page seldom forms valid UTF-8 by accident, so the validity test is a good
  // sign of the encoding. It is made over the whole file: one stray byte anywhere sends all of it
  // to the code page.
  if (multi_byte && platform::IsValidUtf8(bytes)) {
    // The byte order mark's three bytes are above 0x7F, so a file that is otherwise plain ASCII
    // also comes this way when it has one. Left in, the mark would become a character in front of
    // the first line, and TrimLeft would not remove it, so a heading there would not be
    // recognised.
    if (bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);
    return platform::Utf8ToUtf16(bytes);
  }
  // Plain ASCII files end up here too.
  return platform::AnsiToUtf16(bytes);
}

namespace {

// Reads the file over the table; the caller holds the lock for writing.
bool ReadLanguageFileLocked(std::u16string_view path) {
  // Comes before anything is changed, so a missing file leaves the strings, font, lines and load
  // count as they were, and false tells the caller so.
  if (!IsExistingFile(path)) return false;
  std::string bytes = LoadFileToAnsiStr(path);
  TLanguageTables& tables = Tables();
  // The defaults of a freshly read file.
  tables.Font.Name = IsVistaOrLater() ? u"Segoe UI" : u"Tahoma";
  // Name and size are set before the parse so that the file's Font and FontSize keys can override
  // them; set afterwards, they would undo the file's choice. A file without these keys thus gets
  // the system's defaults and not the font of the language read before.
  tables.Font.Size = IsVistaOrLater() ? 9 : 0;
  const std::u16string text = DecodeLanguageFile(bytes);
  // The strings are not emptied first: the file is laid over what the table holds, and an id it
  // does not mention keeps its text. That text is English when the table was just filled, or the
  // earlier language's when no clear came between.
  ParseLanguageText(text, tables.Strings, tables.Font);
  // The lines belong to one file alone, so unlike the strings they are replaced and not merged.
  // Both come from the same decoded text, which keeps them in agreement.
  tables.Lines.clear();
  size_t pos = 0;
  // The "<=" lets the loop run once more when the text ends with a line break, so "a\nb\n" gives
  // "a", "b" and an empty line, and an empty file gives one empty line. It ends because the
  // position moves past the size after the last piece.
  while (pos <= text.size()) {
    size_t end = text.find(u'\n', pos);
    if (end == std::u16string::npos) end = text.size();
    // A copy and not a view, because the lines stay in the table after the decoded text has gone.
    // Apart from the line ending nothing is removed: comments, blanks and headings stay, and with
    // them the line order that shows which section a line belongs to.
    std::u16string line = text.substr(pos, end - pos);
    if (!line.empty() && line.back() == u'\r') line.pop_back();
    tables.Lines.push_back(std::move(line));
    pos = end + 1;
  }
  // Counted after strings, font and lines are all in place, though readers could not see an
  // intermediate state anyway while the exclusive lock is held.
  ++tables.Loads;
  return true;
}

}  // namespace

// Loads a file by its path and leaves the recorded language and the help file alone; SetLanguage
// is the call that keeps those in step. The exclusive lock covers both the fill and the read, so
// no reader sees the English base without the translation on top.
bool ReadLanguageFile(std::u16string_view path) {
  std::unique_lock lock(GlobalMultiReadLock());
  // Runs whether or not the file exists, so after a false result the table still holds English
  // where it was empty before.
  FillEnglishWhenEmpty(Tables().Strings);
  return ReadLanguageFileLocked(path);
}

void SetLanguage(std::u16string_view code) {
  // A code that cannot name a file is a language without one: the table
  // keeps what it holds, and no path is built from the code.
  bool valid = IsValidLanguageCode(code);
  // Language, folder and help file are settled before the global lock is taken, so the lock is
  // held for the table work and the file read, not for the search for a help file.
  std::u16string current = GetCurrentLanguage();
  // Choosing the language already in use does nothing, so its file is not read again even if it
  // has changed on disk; ClearInterfaceStrings first makes a new read possible. An empty current
  // language means none was chosen yet and does not count as a match, so the call goes on to fill
  // the table.
  if (!current.empty() && current == code) return;
  if (valid) {
    // The code is recorded before it is known whether a language file exists. A well-formed code
    // without a file thus becomes the current language, with the texts the table already holds.
    SetCurrentLanguage(code);
    std::u16string folder = ProgramFolder();
    std::u16string help = folder + u"zq_" + std::u16string(code) + u".chm";
    // A help file for the language is preferred. With folder "/opt/app/" and code "de" that is
    // "/opt/app/zq_de.chm", and "/opt/app/zq.chm" takes its place when the first is missing. The
    // second is set without testing that it exists, so code that opens it has to allow for its
    // absence.
    SetHelpFilePath(IsExistingFile(help) ? help : folder + u"zq.chm");
  }
  std::unique_lock lock(GlobalMultiReadLock());
  // Also runs for a code of the wrong form, so that after any call which gets this far the table
  // holds at least the English texts.
  FillEnglishWhenEmpty(Tables().Strings);
  // LanguageFilePath takes the folder mutex here while the global lock is held, which fixes the
  // order of the two locks. The result is not passed on: when there is no file the table simply
  // keeps its texts, and a caller that needs to know can compare InterfaceLanguageLoads before and
  // after.
  if (valid) ReadLanguageFileLocked(LanguageFilePath(code));
}

}  // namespace sorvane
