// Ids of the scope form's controls (its template, resources/ScopeFormTemplate.cpp)
// and of the commands the scope answers.
#pragma once

// Control ids of the form and of the commands the scope answers.
namespace ctl {
// Scale settings are named in triples: a ...Text edit, a ...Pos up-down and a plain id, e.g.
// TimeXRangeText 1034, TimeXRangePos 1035 and TimeXRange 1036. A triple's numbers are not always
// consecutive: TimeXDelay's are 1038, 1041 and 1042, with DcCoupling and AcCoupling in between.
// Numbers 1002, 1004 to 1006, 1008 to 1015, 1017 to 1025, 1028, 1029, 1092 and 1093 do not appear
// here. The dialog templates use 1009 to 1015 for their own controls.
constexpr int StartStop = 1000, SetFormat = 1001, TimePane = 1003, FreqPane = 1007,
              RefreshView = 1016, Trigger = 1026, SweepPeriod = 1027,
              TriggerText = 1030, TriggerPos = 1031, SweepPeriodText = 1032, SweepPeriodPos = 1033,
              TimeXRangeText = 1034, TimeXRangePos = 1035, TimeXRange = 1036, SoundOnOff = 1037,
              TimeXDelayText = 1038, DcCoupling = 1039, AcCoupling = 1040, TimeXDelayPos = 1041,
              TimeXDelay = 1042, TimeYShiftText = 1043, TimeYShiftPos = 1044, TimeYShift = 1045,
              TimeCursor1YText = 1046, TimeCursor1YPos = 1047, TimeCursor1Y = 1048,
              TimeCursor2YText = 1049, TimeCursor2YPos = 1050, TimeCursor2Y = 1051,
              TimeCursor1XText = 1052, TimeCursor1XPos = 1053, TimeCursor1X = 1054,
              TimeCursor2XText = 1055, TimeCursor2XPos = 1056, TimeCursor2X = 1057,
              FreqYRangeText = 1058, FreqYRangePos = 1059, FreqYRange = 1060,
              FreqYShiftText = 1061, FreqYShiftPos = 1062, FreqYShift = 1063,
              FreqXRangeText = 1064, FreqXRangePos = 1065, FreqXRange = 1066,
              FreqXShiftText = 1067, FreqXShiftPos = 1068, FreqXShift = 1069,
              FreqCursor1YText = 1070, FreqCursor1YPos = 1071, FreqCursor1Y = 1072,
              FreqCursor2YText = 1073, FreqCursor2YPos = 1074, FreqCursor2Y = 1075,
              FreqCursor1XText = 1076, FreqCursor1XPos = 1077, FreqCursor1X = 1078,
              FreqCursor2XText = 1079, FreqCursor2XPos = 1080, FreqCursor2X = 1081,
              TimeYRangeText = 1082, TimeYRangePos = 1083, TimeYRange = 1084,
              FreqAxisRight = 1085, FreqAxisTop = 1086, TimeAxisRight = 1087, TimeAxisTop = 1088,
              TimeAxisBottom = 1089, FreqAxisBottom = 1090, FreqAxisLeft = 1091,
              Lch = 1094, Rch = 1095, SingleSweep = 1096, TriggerEnable = 1097;
}  // namespace ctl
