import { mountPage } from "../common/mountPage";
import { SettingsPage } from "./SettingsPage";

mountPage(<SettingsPage />);
